// The second factors that need a dialog: the automatic push, the wait for its approval, and the method chooser.
#include "client/server/commands.h"
#include "provider/dialogs/method_chooser.h"
#include "provider/dialogs/push_wait.h"
#include "provider/tile/credential.h"
#include "provider/tile/push.h"
#include "provider/tile/refusals.h"

void VeltraneIdCredential::ProcessCommandLinkRequest(PushDelivery delivery) {
    if (!_pCredProvCredentialEvents) {
        MessageBoxW(nullptr, L"_pCredProvCredentialEvent == NULL", L"Error Occurred", MB_OK);
        return;
    }
    const CkString user = _fIsOtherUser ? ExtractUserName(FieldText(SFI_UU).view()) : CkString(_pszUserName);
    const bool sent = SendOtpX(user, delivery);
    const CkString text = BuildSendPushMessage(sent, delivery);
    LOG_TRACE("ck_msg_box_text: %s", text.ansi().c_str());
    if (!sent) MessageBoxW(nullptr, text.wide().c_str(), L"VeltraneID Verification Failed", MB_ICONERROR);
}

bool VeltraneIdCredential::SendOtpX(const CkString& user, PushDelivery delivery) {
    SendPushMessage command;
    FillPushRequest(command.request(), user, VNRegistry::ReadRegistryPushParams(), delivery);
    if (!command.Post().ok() || !command.response()->succeeded()) {
        LOG_TRACE("p_ck_error_msg: %s", BuildSendPushMessage(false, delivery).ansi().c_str());
        return false;
    }
    _AuthUserReqId = CkString(command.response()->authn_user_req_id());
    return true;
}

bool VeltraneIdCredential::ShowPushProgress(const CkString& user, CkString& errorText) {
    if (_AuthUserReqId.isEmpty()) {
        LOG_TRACE("_AuthUserReqId.isEmpty == true. returning false.");
        return false;
    }

    bool approved = false;
    if (_pCredProvCredentialEvents) {
        LOG_TRACE("Showing progress dialog.");
        PushStatusWindowParams params{std::exchange(_AuthUserReqId, {}), user, errorText};
        EmptyField(SFI_OTP);
        approved = WaitForPushApproval(OwnerWindow(), params);
    }
    LOG_TRACE("%s", approved ? "Progress dialog returned OK." : "Progress dialog returned Cancel.");
    return approved;
}

bool VeltraneIdCredential::ShowPrompt(const CkString& user, CkString& errorText) {
    LOG_TRACE("START");
    if (!_pCredProvCredentialEvents) return false;
    EmptyField(SFI_OTP);
    _AuthUserReqId = {};

    AuthOptionsWindowParams params{user, errorText};
    const ChooserOutcome outcome = ChooseMethod(OwnerWindow(), params);
    if (outcome == ChooserOutcome::nothing) return false;
    LOG_TRACE("dialog returned OK.");

    if (outcome == ChooserOutcome::pushSent) {
        LOG_TRACE("calling ShowPushProgress.");
        _AuthUserReqId = params.pushRequestId;
        const bool approved = ShowPushProgress(user, errorText);
        _AuthUserReqId = {};
        return approved;
    }
    if (outcome == ChooserOutcome::passcodeSent) {
        LOG_TRACE("Setting sent OTP message.");
        errorText = refusals::kPasscodeSent;  // the user types it and submits again
    }
    return outcome == ChooserOutcome::keyVerified;
}
