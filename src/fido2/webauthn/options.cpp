#include "fido2/webauthn/options.h"

#include <nlohmann/json.hpp>

#include "client/log/log.h"

void ServerPublicKeyCredentialGetOptionsRequest::ToJson(Json& json) const {
    WriteMember(json, username);
    WriteMember(json, fido_type);
    if (tenant_id() > 0) json[tenant_id.key] = tenant_id();
    WriteMemberUnlessEmpty(json, tenant_name);
    WriteMemberUnlessEmpty(json, tenant_domain);
}

ServerPublicKeyCredentialGetOptionsResponse::ServerPublicKeyCredentialGetOptionsResponse(const Json& json)
    : VNWebAuthnJsonResponse(json) {
    ReadMembers(json, challenge, timeout, rp_id, user_verification);
    if (const Json& list = MemberOf(json, allow_credentials.key); list.is_array()) {
        for (const Json& descriptor : list) allow_credentials.value.emplace_back(descriptor);
    }
    if (const Json& object = MemberOf(json, extensions.key); object.is_object()) {
        for (const auto& [name, value] : object.items()) {
            if (value.is_string()) extensions.value[name] = value.get<std::string>();
        }
    }
}

ServerPublicKeyCredentialGetOptionsResponse::~ServerPublicKeyCredentialGetOptionsResponse() {
    LOG_TRACE("START");
}
