// A key's signed assertion, in one form whether the key spoke CTAP2 or U2F.
#pragma once

#include "fido2/ctap/apdu.h"
#include "fido2/ctap/ctap_object.h"
#include "fido2/webauthn/entities.h"

class CtapAuthenticatorGetAssertionResponse final : public CtapResponse {
public:
    // From a CTAP2 reply without its status byte. CTAP 2.0 lets a key leave out the credential when the request listed
    // exactly one; `sole_credential` is that one, or null.
    CtapAuthenticatorGetAssertionResponse(Bytes&& bytes, const ServerPublicKeyCredentialDescriptor* sole_credential);

    // From the data of a U2F authenticate reply, and the command that it answers.
    CtapAuthenticatorGetAssertionResponse(const ApduCommand& command, ByteView reply);

    void decode_cbor(CborDecoder& decoder) override;

    ServerPublicKeyCredentialDescriptor credential;
    ByteBuffer authData;
    ByteBuffer signature;
    ServerPublicKeyCredentialUserEntity user;
    uint32_t numberOfCredentials = 0;
    bool userSelected = false;
    ByteBuffer largeBlobKey;

private:
    void decode_member(CborDecoder& decoder, uint8_t key);
};

// False, with a log line, when the data of a U2F reply is too short to hold the flags and the counter.
bool IsWholeU2fReply(ByteView reply);
