// The first call of the FIDO2 API: which challenge to sign, and with which of the user's credentials.
#pragma once

#include <map>
#include <vector>

#include "fido2/webauthn/entities.h"

class ServerPublicKeyCredentialGetOptionsRequest final : public VNWebAuthnJsonRequest {
public:
    static constexpr char kClassName[] = "ServerPublicKeyCredentialGetOptionsRequest";
    static constexpr char kEndpointPath[] = "/api/fido/v2/assertion/options";

    bool IsValid() const override { return !username().empty() && fido_type() != FidoType::none; }
    void ToJson(Json& json) const override;

    JsonMember<int32_t> tenant_id{"tenantId"};
    JsonMember<std::string> tenant_name{"tenantName"};
    JsonMember<std::string> tenant_domain{"tenantDomain"};
    JsonMember<std::string> username{"username"};
    JsonMember<FidoType> fido_type{"fidoType"};
};

class ServerPublicKeyCredentialGetOptionsResponse final : public VNWebAuthnJsonResponse {
public:
    static constexpr char kClassName[] = "ServerPublicKeyCredentialGetOptionsResponse";

    explicit ServerPublicKeyCredentialGetOptionsResponse(const Json& json);
    ~ServerPublicKeyCredentialGetOptionsResponse() override;

    JsonMember<ByteBuffer> challenge{"challenge"};
    JsonMember<int32_t> timeout{"timeout"};  // milliseconds
    JsonMember<std::string> rp_id{"rpId"};
    JsonMember<std::vector<ServerPublicKeyCredentialDescriptor>> allow_credentials{"allowCredentials"};
    JsonMember<UserVerificationRequirement> user_verification{"userVerification"};
    JsonMember<std::map<std::string, std::string>> extensions{"extensions"};
};
