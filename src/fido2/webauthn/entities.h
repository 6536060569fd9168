// The WebAuthn dictionaries that a key speaks too. Their CBOR keys are their JSON keys.
#pragma once

#include <vector>

#include "fido2/ctap/ctap_object.h"
#include "fido2/webauthn/message.h"

class ServerPublicKeyCredentialDescriptor final : public VNWebAuthnJsonObject, public CtapResponse {
public:
    ServerPublicKeyCredentialDescriptor() = default;
    explicit ServerPublicKeyCredentialDescriptor(const Json& json);
    void decode_cbor(CborDecoder& decoder) override;

    // Leaves out a transport that has no name here.
    std::vector<const char*> transport_names() const;

    JsonMember<PublicKeyCredentialType> type{"type"};
    JsonMember<ByteBuffer> id{"id"};
    JsonMember<std::vector<AuthenticatorTransport>> transports{"transports"};

private:
    void decode_transports(CborDecoder& decoder);
};

class PublicKeyCredentialEntity : public VNWebAuthnJsonResponse {
public:
    JsonMember<std::string> name{"name"};
};

class ServerPublicKeyCredentialUserEntity final : public PublicKeyCredentialEntity, public CtapResponse {
public:
    void decode_cbor(CborDecoder& decoder) override;

    JsonMember<ByteBuffer> id{"id"};
    JsonMember<std::string> display_name{"displayName"};
};

// An algorithm that a key supports.
class PublicKeyCredentialParameters final : public VNWebAuthnJsonObject, public CtapResponse {
public:
    void decode_cbor(CborDecoder& decoder) override;

    JsonMember<PublicKeyCredentialType> type{"type", PublicKeyCredentialType::public_key};
    JsonMember<int32_t> alg{"alg"};  // a COSE algorithm identifier; 0 when the key named none
};
