#include "provider/dialogs/method_chooser.h"

#include <algorithm>

#include "client/log/guard.h"
#include "client/server/commands.h"
#include "fido2/sign_in.h"
#include "platform/dialog.h"
#include "platform/text.h"
#include "provider/dialogs/tile_dialog.h"
#include "provider/module.h"
#include "provider/tile/push.h"
#include "provider/tile/refusals.h"
#include "resources/resource.h"

namespace {

constexpr int32_t REQUEST_TYPE_SECURITY_KEY = 0xF1D0;

struct Button {
    int id;
    const char* name;
    int32_t requestType;  // the delivery method of a push or a passcode
    bool push;
};

constexpr Button kButtons[] = {
    {IDC_BUTTON_SECURITY_KEY, "IDC_BUTTON_SECURITY_KEY", REQUEST_TYPE_SECURITY_KEY, false},
    {IDC_BUTTON_PUSH_APP, "IDC_BUTTON_PUSH_APP", static_cast<int32_t>(PushDelivery::app), true},
    {IDC_BUTTON_PUSH_SMS, "IDC_BUTTON_PUSH_SMS", static_cast<int32_t>(PushDelivery::sms), true},
    {IDC_BUTTON_PUSH_VOICE, "IDC_BUTTON_PUSH_VOICE", static_cast<int32_t>(PushDelivery::voice), true},
    {IDC_BUTTON_SEND_OTP_EMAIL, "IDC_BUTTON_SEND_OTP_EMAIL", static_cast<int32_t>(OtpDelivery::email), false},
    {IDC_BUTTON_SEND_OTP_SMS, "IDC_BUTTON_SEND_OTP_SMS", static_cast<int32_t>(OtpDelivery::sms), false},
    {IDC_BUTTON_SEND_OTP_CALL, "IDC_BUTTON_SEND_OTP_CALL", static_cast<int32_t>(OtpDelivery::voice), false},
};

constexpr int kNoButton = 0;

constexpr struct {
    const char* setting;
    const char* logName;
    int button;
} kMethodSwitches[] = {
    {"AllowSMS", "bSendSMS", IDC_BUTTON_SEND_OTP_SMS},
    {"AllowEmail", "bSendEmail", IDC_BUTTON_SEND_OTP_EMAIL},
    {"AllowCall", "bSendCall", IDC_BUTTON_SEND_OTP_CALL},
    {"AllowPushSMS", "bPushSMS", IDC_BUTTON_PUSH_SMS},
    {"AllowPushApp", "bPushApp", IDC_BUTTON_PUSH_APP},
    {"AllowPushAppSMS", "bPushAppSMS", kNoButton},
    {"AllowPushVoice", "bPushVoice", IDC_BUTTON_PUSH_VOICE},
    {"AllowFido2SecurityKey", "bSecurityKey", IDC_BUTTON_SECURITY_KEY},
    {"AllowFido2Passwordless", "bPasswordless", kNoButton},
};

void SetButtonState(HWND dialog) {
    LOG_AS("SetButtonState");
    std::string listing;
    for (const auto& [setting, logName, button] : kMethodSwitches) {
        const bool allowed = VNRegistry::ReadRegistryFlag(setting);
        listing += Format("\n\t%s: %s", logName, BoolText(allowed));
        if (button != kNoButton) EnableWindow(GetDlgItem(dialog, button), allowed);
    }
    LOG_TRACE("RegistryAuthOptionsParams:%s", listing.c_str());
}

template <typename Command>
bool Send(Command& command, const char* name, CkString& errorText) {
    LOG_AS("ProcessButton");
    LOG_TRACE("%s()", name);
    const PostResult result = command.Post();
    if (result.ok() && command.response()->succeeded()) return true;
    errorText = CkString(result.ok() ? command.response()->error_message() : result.error_message());
    LOG_ERROR("%s FAILED: %s", name, errorText.ansi().c_str());
    return false;
}

ChooserOutcome ProcessButton(HWND dialog, const Button& button, AuthOptionsWindowParams& params) {
    LOG_AS("ProcessButton");
    LOG_TRACE("START");
    LOG_TRACE("WM_COMMAND: button: %s(%d)  RequestType: %d  push: %d", button.name, button.id, button.requestType,
              button.push);

    if (button.requestType == REQUEST_TYPE_SECURITY_KEY) {
        LOG_TRACE("Calling VNWebAuthn::Authenticate()");
        const SecurityKeyAnswer answer = VNWebAuthn::Authenticate(g_hDllModule, dialog, params.user);
        if (answer.verified) return ChooserOutcome::keyVerified;
        LOG_TRACE("VNWebAuthn::Authenticate: error_message: %s", ToAnsi(answer.error_text).c_str());
        params.errorText = CkString(answer.error_text);
        return ChooserOutcome::keyRefused;
    }

    if (button.push) {
        SendPushMessage command;
        FillPushRequest(command.request(), params.user, VNRegistry::ReadRegistryPushParams(),
                        PushDelivery{button.requestType});
        if (!Send(command, "SendPush", params.errorText)) return ChooserOutcome::nothing;
        params.pushRequestId = CkString(command.response()->authn_user_req_id());
        return ChooserOutcome::pushSent;
    }

    SendOtp command;
    command.request().username = std::string(params.user.utf8());
    command.request().delivery_method = OtpDelivery{button.requestType};
    return Send(command, "SendOtp", params.errorText) ? ChooserOutcome::passcodeSent : ChooserOutcome::nothing;
}

// IDOK, which the Enter key sends, chooses no method and so ends nothing.
void OnCommand(HWND dialog, WORD id, AuthOptionsWindowParams& params) {
    LOG_AS("ShowAuthOptionsWindow_DlgProc");
    LOG_TRACE("WM_COMMAND: wId: %u", id);
    if (id == IDCANCEL) EndDialog(dialog, IDCANCEL);

    const Button* button = std::ranges::find(kButtons, id, &Button::id);
    if (button == std::end(kButtons) || !IsWindowEnabled(GetDlgItem(dialog, id))) return;
    params.outcome = ProcessButton(dialog, *button, params);
    EndDialog(dialog, params.outcome == ChooserOutcome::nothing ? IDCANCEL : IDOK);
}

INT_PTR CALLBACK ShowAuthOptionsWindow_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LOG_AS("ShowAuthOptionsWindow_DlgProc");
    auto* params = DialogObject<AuthOptionsWindowParams>(dialog, message, lParam);
    if (params == nullptr || (message != WM_INITDIALOG && message != WM_COMMAND)) {
        return HandleTileDialogMessage(dialog, message, wParam);
    }

    const bool handled = Guard(false, [&] {
        if (message == WM_COMMAND) {
            OnCommand(dialog, LOWORD(wParam), *params);
        } else {
            LOG_TRACE("WM_INITDIALOG: Saved initialization parameters.");
            PlaceOverOwner(dialog, 2, 3);
            SetButtonState(dialog);
        }
        return true;
    });
    if (!handled) EndDialog(dialog, IDABORT);
    return TRUE;
}

}  // namespace

ChooserOutcome ChooseMethod(HWND owner, AuthOptionsWindowParams& params) {
    params.errorText = {};
    const INT_PTR ending = DialogBoxParamW(g_hDllModule, MAKEINTRESOURCEW(IDD_METHOD_CHOOSER), owner,
                                           ShowAuthOptionsWindow_DlgProc, reinterpret_cast<LPARAM>(&params));
    if (ending == IDABORT) params.errorText = refusals::kLocalFailure;
    return params.outcome;
}
