#include "provider/dialogs/push_wait.h"

#include "client/log/guard.h"
#include "client/offline/client_lib.h"
#include "client/server/commands.h"
#include "platform/dialog.h"
#include "provider/dialogs/tile_dialog.h"
#include "provider/module.h"
#include "provider/tile/refusals.h"
#include "resources/resource.h"

namespace {

constexpr std::string_view kProcedure = "ShowPushStatusWindow_DlgProc";
constexpr UINT_PTR IDT_PUSH_TIMER_ID = 5000;
constexpr UINT kPollPeriodMs = 1000;

// True while the push is still waiting for its answer.
bool Poll(PushStatusWindowParams& params) {
    LOG_AS(kProcedure);
    ValidateOtp command;
    command.request().username = std::string(params.user.utf8());
    command.request().otp.value = params.pushRequestId.utf8();
    if (const PostResult result = command.Post(); !result.ok()) {
        LOG_TRACE("WM_TIMER: IDT_PUSH_TIMER_ID: HTTP Error: %s (%d)", result.error_message().c_str(),
                  static_cast<int>(result.error_code()));
        params.errorText = refusals::kServerLostDuringPush;
        return false;
    }

    const ValidateOtpResponse& reply = *command.response();
    if (reply.error_code() == kPushPending) return true;
    if (reply.succeeded()) {
        LOG_TRACE("WM_TIMER: IDT_PUSH_TIMER_ID: Push accepted. Killing timer.");
        params.approved = true;
    } else if (reply.error_code() == kPushExpired) {
        LOG_TRACE("WM_TIMER: IDT_PUSH_TIMER_ID: Push EXPIRED.");
        params.errorText = refusals::kPushExpiredOrCancelled;
    } else {
        params.errorText = CkString(Format("%s (%d)", reply.error_message().c_str(), reply.error_code()));
        LOG_TRACE("WM_TIMER: IDT_PUSH_TIMER_ID: Request Error: %s", params.errorText.ansi().c_str());
    }
    return false;
}

bool OnTimer(HWND dialog, UINT_PTR timer, PushStatusWindowParams& params) {
    LOG_AS(kProcedure);
    LOG_TRACE("WM_TIMER: TimerID: %d", static_cast<int>(timer));
    LOG_TRACE("WM_TIMER: Clearing message buffer..");
    params.errorText = g_LastErrorMessage;
    if (timer != IDT_PUSH_TIMER_ID) return false;

    LOG_TRACE("WM_TIMER: IDT_PUSH_TIMER_ID: Processing timer.");
    try {
        if (!Poll(params)) {
            KillTimer(dialog, IDT_PUSH_TIMER_ID);
            EndDialog(dialog, params.approved ? IDOK : IDCANCEL);
        }
        return true;
    } catch (const std::exception& exception) {  // the next tick tries again
        LOG_ERROR("Validate OTP Exception: %s", exception.what());
        params.errorText = exception.what();
    } catch (...) {
        constexpr char kText[] = "Validate OTP: Unknown Exception Occurred.";
        LOG_ERROR("%s", kText);
        params.errorText = kText;
    }
    return false;
}

void OnCommand(HWND dialog, WORD id) {
    LOG_AS(kProcedure);
    LOG_TRACE("WM_COMMAND");
    if (id == IDOK) return;  // a key press or a posted message approves nothing, and the wait goes on
    KillTimer(dialog, IDT_PUSH_TIMER_ID);
    if (id == IDCANCEL) EndDialog(dialog, IDCANCEL);
}

INT_PTR CALLBACK ShowPushStatusWindow_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LOG_AS(kProcedure);
    LOG_TRACE("Msg: %d  hwnd: %d", static_cast<int>(message), static_cast<int>(HandleToLong(dialog)));
    auto* params = DialogObject<PushStatusWindowParams>(dialog, message, lParam);
    if (params == nullptr) {
        LOG_TRACE("pParms is null.");
        return FALSE;
    }

    switch (message) {
        case WM_INITDIALOG:
            PlaceOverOwner(dialog, 3, 5);
            LOG_TRACE("WM_INITDIALOG: Setting timer..");
            SetTimer(dialog, IDT_PUSH_TIMER_ID, kPollPeriodMs, nullptr);
            return TRUE;
        case WM_COMMAND:
            OnCommand(dialog, LOWORD(wParam));
            return TRUE;
        case WM_TIMER:
            return Guard(false, [&] { return OnTimer(dialog, wParam, *params); });
        default:
            return HandleTileDialogMessage(dialog, message, wParam);
    }
}

}  // namespace

bool WaitForPushApproval(HWND owner, PushStatusWindowParams& params) {
    DialogBoxParamW(g_hDllModule, MAKEINTRESOURCEW(IDD_PUSH_WAIT), owner, ShowPushStatusWindow_DlgProc,
                    reinterpret_cast<LPARAM>(&params));
    return params.approved;
}
