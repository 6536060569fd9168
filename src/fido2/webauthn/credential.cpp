#include "fido2/webauthn/credential.h"

#include <nlohmann/json.hpp>

#include "client/log/log.h"

ServerAuthenticatorResponse::~ServerAuthenticatorResponse() {
    LOG_TRACE("START");
}

ServerAuthenticatorAssertionResponse::ServerAuthenticatorAssertionResponse(
    const CtapAuthenticatorGetAssertionResponse& reply, ByteView client_data) {
    client_data_json = ByteBuffer(client_data);
    authenticator_data = reply.authData;
    signature = reply.signature;
    user_handle = reply.credential.id();
}

void ServerAuthenticatorAssertionResponse::ToJson(Json& json) const {
    for (const auto* member : {&client_data_json, &authenticator_data, &signature, &user_handle}) {
        WriteMemberUnlessEmpty(json, *member);
    }
}

ServerPublicKeyCredential::ServerPublicKeyCredential() {
    LOG_TRACE("START");
}

ServerPublicKeyCredential::~ServerPublicKeyCredential() {
    LOG_TRACE("START");
}

void ServerPublicKeyCredential::SetAssertion(const CtapAuthenticatorGetAssertionResponse& reply, ByteView client_data) {
    type = reply.credential.type();
    id = reply.credential.id();
    raw_id = reply.credential.id();
    response = std::make_unique<ServerAuthenticatorAssertionResponse>(reply, client_data);
}

void ServerPublicKeyCredential::ToJson(Json& json) const {
    WriteMemberUnlessEmpty(json, id);
    WriteMemberUnlessEmpty(json, raw_id);
    WriteMember(json, type);
    if (response()) response()->ToJson(json[response.key] = Json::object());
}
