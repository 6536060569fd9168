// WebAuthn's "client": shows the dialog, and turns what a key signed into a credential for the server.
#pragma once

#include <windows.h>

#include "fido2/webauthn/client_data.h"
#include "fido2/webauthn/credential.h"
#include "fido2/webauthn/options.h"

struct DialogHost {
    HINSTANCE module;
    HWND parent;
};

class VNWebAuthnClient {
public:
    // Only S_OK fills `credential`. Compare with S_OK, not by SUCCEEDED: a time-out is the plain number ERROR_TIMEOUT.
    static HRESULT webAuthNAuthenticatorGetAssertion(const DialogHost& host, const CollectedClientData& client_data,
                                                     const ServerPublicKeyCredentialGetOptionsResponse& options,
                                                     ServerPublicKeyCredential& credential);
};
