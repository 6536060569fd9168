// The dialog's NFC side. It alternates between polling for a key and waiting for one to be taken off the reader.
#include "client/registry.h"
#include "fido2/ctap/status_code.h"
#include "fido2/dialog/webauthn_dialog.h"
#include "resources/resource.h"

namespace {

constexpr UINT kNfcPeriodMs = 333;
constexpr char kAssertionCall[] = "SCardTransmit authenticatorGetAssertion";

}  // namespace

void VNWebAuthnDialog::StopNfcTimers() {
    KillTimer(window_, TIMER_NFC_POLL_ID);
    KillTimer(window_, TIMER_WAIT_ON_REMOVE_NFC_ID);
}

void VNWebAuthnDialog::StartNfcTimer(Timer timer) {
    StopNfcTimers();
    SetTimer(window_, timer, kNfcPeriodMs, nullptr);
}

void VNWebAuthnDialog::ProcessNfc() {
    if (nfc_.ConnectAuthenticator(VNRegistry::ReadRegistryBool("NfcSharedAccess", false)) != 0) {
        first_poll_ = false;
        return;
    }
    StopNfcTimers();
    if (first_poll_) {
        AwaitNfcRemoval(IDS_KEY_REMOVE);
        return;
    }

    switch (nfc_.IsU2fOnly() ? ProcessU2fNfc() : ProcessFido2Nfc()) {
        case NfcOutcome::assertion:
            nfc_.DisconnectAuthenticator();
            End(IDOK);
            break;
        case NfcOutcome::transmission_error:
            AwaitNfcRemoval(IDS_KEY_TAP_OR_INSERT);
            break;
        case NfcOutcome::no_credential:
            AwaitNfcRemoval(IDS_KEY_UNFAMILIAR);
            break;
        case NfcOutcome::unexpected:  // NFC is over for this dialog
            SetDlgItemTextW(window_, IDC_KEY_INSTRUCTIONS, L"default!?");
            nfc_.DisconnectAuthenticator();
            break;
    }
}

void VNWebAuthnDialog::AwaitNfcRemoval(UINT instruction) {
    ShowInstruction(instruction);
    StartNfcTimer(TIMER_WAIT_ON_REMOVE_NFC_ID);
}

void VNWebAuthnDialog::CheckNfcRemoval() {
    if (!nfc_.AuthenticatorRemoved()) return;
    nfc_.DisconnectAuthenticator();
    ShowInstruction(IDS_KEY_TAP_OR_INSERT);
    StartNfcTimer(TIMER_NFC_POLL_ID);
}

VNWebAuthnDialog::NfcOutcome VNWebAuthnDialog::ProcessFido2Nfc() {
    LOG_TRACE("START");
    // A key that asks for CTAP2 in the middle of a U2F exchange has told us nothing about its limits.
    const CtapAuthenticatorGetInfoResponse no_limits;
    const auto* info = nfc_.SupportsFido2() ? nfc_.GetAuthenticatorInfo() : &no_limits;

    for (const ApduCommand& command : input_params_.value().to_fido2_apdu_command_list(*info)) {
        ApduResponse reply;
        if (const LONG code = nfc_.Send(command, reply)) {
            LOG_PCSC_FAILURE(kAssertionCall, code);
            return NfcOutcome::transmission_error;
        }

        if (reply.sw != SW_NO_ERROR) {
            LOG_ERROR("authenticatorGetAssertion returned SW: 0x%04X", reply.sw);
        } else if (reply.data.empty()) {
            LOG_ERROR("No data was returned.");
        } else if (const uint8_t status = reply.data[0]; status == CTAP2_OK) {
            result_.emplace(ToBytes(ByteView(reply.data).subspan(1)), command.descriptor);
            return NfcOutcome::assertion;
        } else {
            LOG_ERROR("CTAP Error Stats Code: %s (0x%0X)", CtapStatusName(status), status);
            if (status != CTAP2_ERR_NO_CREDENTIALS && status != CTAP2_ERR_INVALID_CREDENTIAL) break;
        }
    }
    return NfcOutcome::no_credential;
}

VNWebAuthnDialog::NfcOutcome VNWebAuthnDialog::ProcessU2fNfc() {
    LOG_TRACE("START");
    for (const U2fApduCommandPair& pair : input_params_.value().to_u2f_apdu_command_list()) {
        const ApduCommand* command = &pair.first;
        ApduResponse reply;
        LONG code = nfc_.Send(*command, reply);
        if (code == 0 && reply.sw == SW_WRONG_DATA && pair.appid_twin) {
            command = &*pair.appid_twin;
            code = nfc_.Send(*command, reply);
        }
        if (code != 0) {
            LOG_PCSC_FAILURE(kAssertionCall, code);
            return NfcOutcome::transmission_error;
        }

        switch (reply.sw) {
            case SW_NO_ERROR:
                if (reply.data.empty()) {
                    LOG_ERROR("No data was returned.");
                    return NfcOutcome::unexpected;
                }
                if (!IsWholeU2fReply(reply.data)) break;
                result_.emplace(*command, reply.data);
                return NfcOutcome::assertion;
            case SW_COMMAND_NOT_ALLOWED:
                return ProcessFido2Nfc();
            case SW_WRONG_LENGTH:
            case SW_WRONG_DATA:
            case SW_CONDITIONS_NOT_SATISFIED:
                break;
            default:
                LOG_ERROR("U2F Authenticate returned SW: 0x%04X", reply.sw);
        }
    }
    return NfcOutcome::no_credential;
}
