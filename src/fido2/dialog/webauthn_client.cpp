#include "fido2/dialog/webauthn_client.h"

#include "fido2/dialog/webauthn_dialog.h"
#include "platform/last_error.h"

namespace {

HRESULT FailureOf(INT_PTR ending) {
    LOG_AS("VNWebAuthnClient::webAuthNAuthenticatorGetAssertion");
    switch (ending) {
        case IDCANCEL:
            LOG_ERROR("dialog returned: IDCANCEL");
            return E_ABORT;
        case IDTIMEOUT:
            LOG_ERROR("dialog returned: IDTIMEOUT");
            return ERROR_TIMEOUT;
        case -1: {
            const HRESULT hr = LastErrorAsFailure();
            LOG_ERROR("Create dialog failed: 0x%08X (%lu)", static_cast<unsigned>(hr), hr);
            return hr;
        }
        default:
            LOG_ERROR("dialog returned: 0x%08X (%lu)", static_cast<unsigned>(ending), static_cast<ULONG>(ending));
            return E_ABORT;
    }
}

}  // namespace

HRESULT VNWebAuthnClient::webAuthNAuthenticatorGetAssertion(const DialogHost& host,
                                                            const CollectedClientData& client_data,
                                                            const ServerPublicKeyCredentialGetOptionsResponse& options,
                                                            ServerPublicKeyCredential& credential) {
    VNWebAuthnDialog dialog(host.module);
    dialog.SetAssertionInput(client_data, options);
    if (const INT_PTR ending = dialog.Create(host.parent); ending != IDOK) return FailureOf(ending);

    LOG_INFO("dialog returned: IDOK");
    const auto* assertion = dialog.assertion_response();
    if (assertion == nullptr) {
        LOG_ERROR("assertion_response() returned null");
        return E_FAIL;
    }
    if (assertion->credential.type() == PublicKeyCredentialType::none) {
        LOG_ERROR("credential type is NotSet");
        return E_FAIL;
    }
    credential.SetAssertion(*assertion, client_data.BuildClientDataJson());
    return S_OK;
}
