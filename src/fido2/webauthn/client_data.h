// WebAuthn's client data: what ties a key's signature to one challenge and one origin.
#pragma once

#include "fido2/webauthn/message.h"

class CollectedClientData final : public VNWebAuthnJsonRequest {
public:
    void ToJson(Json& json) const override;

    // The bytes that are hashed and signed. Unlike ToJson it keeps WebAuthn's order of members, and it ends in one zero
    // byte, which the server expects to find there.
    Bytes BuildClientDataJson() const;

    JsonMember<ClientDataType> type{"type"};
    JsonMember<ByteBuffer> challenge{"challenge"};
    JsonMember<std::string> origin{"origin"};
    JsonMember<bool> cross_origin{"crossOrigin"};
};
