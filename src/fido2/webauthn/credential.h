// The second call of the FIDO2 API: the credential with the assertion that its key has just signed.
#pragma once

#include <memory>

#include "fido2/ctap/get_assertion_response.h"
#include "fido2/webauthn/message.h"

class ServerAuthenticatorResponse : public VNWebAuthnJsonRequest {
public:
    ~ServerAuthenticatorResponse() override;
};

class ServerAuthenticatorAssertionResponse final : public ServerAuthenticatorResponse {
public:
    ServerAuthenticatorAssertionResponse(const CtapAuthenticatorGetAssertionResponse& reply, ByteView client_data);
    void ToJson(Json& json) const override;

    JsonMember<ByteBuffer> client_data_json{"clientDataJSON"};
    JsonMember<ByteBuffer> authenticator_data{"authenticatorData"};
    JsonMember<ByteBuffer> signature{"signature"};
    JsonMember<ByteBuffer> user_handle{"userHandle"};  // the server expects the credential id here, not the user's
};

class ServerPublicKeyCredential final : public VNWebAuthnJsonRequest {
public:
    static constexpr char kClassName[] = "ServerPublicKeyCredential";
    static constexpr char kEndpointPath[] = "/api/fido/v2/assertion/result";

    ServerPublicKeyCredential();
    ~ServerPublicKeyCredential() override;

    void SetAssertion(const CtapAuthenticatorGetAssertionResponse& reply, ByteView client_data);
    void ToJson(Json& json) const override;

    JsonMember<ByteBuffer> id{"id"};
    JsonMember<ByteBuffer> raw_id{"rawId"};
    JsonMember<PublicKeyCredentialType> type{"type"};
    JsonMember<std::unique_ptr<ServerAuthenticatorResponse>> response{"response"};
};
