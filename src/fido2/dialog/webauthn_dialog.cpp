#include "fido2/dialog/webauthn_dialog.h"

#include <commctrl.h>

#include "fido2/dialog/resource_strings.h"
#include "platform/text.h"
#include "resources/resource.h"

namespace {

constexpr std::string_view kHandling = "VNWebAuthnDialog::HandleMessage";
constexpr UINT kCountdownPeriodMs = 200;
constexpr int kRightMargin = 50;

HINSTANCE AnnounceDialog(HINSTANCE module) {
    LOG_AS("VNWebAuthnDialog::VNWebAuthnDialog");
    LOG_TRACE("========== BEGIN VNWebAuthnDialog LOGGING ============");
    LOG_TRACE("START");
    return module;
}

}  // namespace

// The opening lines are written from the initialiser so that they come before those of the two authenticators.
VNWebAuthnDialog::VNWebAuthnDialog(HINSTANCE module) : VNBaseDialog(AnnounceDialog(module)) {
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    usb_.SetEventCallback([this](UsbDeviceEvent event, const std::string& path) { QueueUsbEvent(event, path); });
}

// The threads go first, since they use the members.
VNWebAuthnDialog::~VNWebAuthnDialog() {
    usb_.StopDeviceDiscovery();
    UsbAuthenticator::ClearGlobalDeviceInformation();
    usb_.ClearEventCallback();
    LOG_TRACE("========== END VNWebAuthnDialog LOGGING ============");
}

void VNWebAuthnDialog::SetAssertionInput(const CollectedClientData& client_data,
                                         const ServerPublicKeyCredentialGetOptionsResponse& options) {
    relying_party_id_ = DupWideFromNarrow(options.rp_id());
    countdown_seconds_ = static_cast<uint32_t>(options.timeout()) / 1000;
    deadline_ = std::time(nullptr) + countdown_seconds_;
    usb_.set_assertion_input_params(&input_params_.emplace(client_data, options));
}

WORD VNWebAuthnDialog::GetDialogId() const {
    return IDD_SECURITY_KEY;
}

INT_PTR VNWebAuthnDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog();
            return TRUE;
        case WM_COMMAND:
            return OnCommand(LOWORD(wParam));
        case WM_TIMER:
            return OnTimer(wParam);
        case kUsbEventsQueued:
            HandleQueuedUsbEvents();
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return FALSE;
        default:
            return FALSE;
    }
}

void VNWebAuthnDialog::OnInitDialog() {
    LOG_AS(kHandling);
    LOG_TRACE("WM_INITDIALOG");
    PlaceAndDecorate();
    SendDlgItemMessageW(window_, IDC_KEY_COUNTDOWN, PBM_SETRANGE32, 0, countdown_seconds_);
    SendDlgItemMessageW(window_, IDC_KEY_COUNTDOWN, PBM_SETPOS, static_cast<WPARAM>(countdown_seconds_), 0);
    ShowInstruction(IDS_KEY_TAP_OR_INSERT);
    ShowText(IDCANCEL, IDS_CANCEL);
    SetDlgItemTextW(window_, IDC_KEY_SIGN_IN_TO,
                    FormatResourceString(module_, IDS_KEY_SIGN_IN_TO, relying_party_id_).value_or(L"").c_str());

    SetTimer(window_, TIMER_COUNTDOWN_ID, kCountdownPeriodMs, nullptr);
    StartNfcTimer(TIMER_NFC_POLL_ID);
    DeliverUsbEventsTo(window_);
}

void VNWebAuthnDialog::PlaceAndDecorate() {
    LOG_AS(kHandling);
    const SIZE size = SizeOf(WindowRect(window_));
    const int x = GetSystemMetrics(SM_CXSCREEN) - size.cx - kRightMargin;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
    SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    LOG_TRACE("Positioned dialog at (%d, %d) - 50px from right edge", x, y);

    icon_.reset(static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(IDI_ICON_VELTRANEID), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)));
    if (icon_) {
        SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
        LOG_TRACE("WM_INITDIALOG:LoadImage:IDI_ICON_VELTRANEID");
    } else {
        LOG_TRACE("FAILED: WM_INITDIALOG:LoadImage:IDI_ICON_VELTRANEID");
    }
}

bool VNWebAuthnDialog::OnCommand(WORD id) {
    LOG_AS(kHandling);
    if (id != IDCANCEL) {
        LOG_TRACE("WM_COMMAND::default");
        return false;
    }
    LOG_TRACE("WM_COMMAND::IDCANCEL");
    LOG_INFO("Cancel button pressed - stopping USB authentication processing");
    usb_.CancelPendingAuthentications();
    usb_.StopDeviceDiscovery();
    End(IDCANCEL);
    return true;
}

bool VNWebAuthnDialog::OnTimer(UINT_PTR id) {
    LOG_AS(kHandling);
    switch (id) {
        case TIMER_NFC_POLL_ID:
            ProcessNfc();
            return true;
        case TIMER_WAIT_ON_REMOVE_NFC_ID:
            LOG_TRACE("WM_TIMER::TIMER_WAIT_ON_REMOVE_NFC_ID");
            CheckNfcRemoval();
            return true;
        case TIMER_COUNTDOWN_ID:
            if (const std::time_t seconds_left = deadline_ - std::time(nullptr); seconds_left > 0) {
                SendDlgItemMessageW(window_, IDC_KEY_COUNTDOWN, PBM_SETPOS, static_cast<WPARAM>(seconds_left), 0);
            } else {
                LOG_TRACE("WM_TIMER::TIMER_COUNTDOWN_ID: Countdown Timer EXPIRED.");
                End(IDTIMEOUT);
            }
            return true;
        default:
            LOG_TRACE("WM_TIMER::default");
            return false;
    }
}

void VNWebAuthnDialog::OnDestroy() {
    LOG_AS(kHandling);
    LOG_TRACE("WM_DESTROY");
    DeliverUsbEventsTo(nullptr);
    StopNfcTimers();
    KillTimer(window_, TIMER_COUNTDOWN_ID);
    LOG_INFO("Initiating USB thread termination on dialog destroy");
    usb_.StopDeviceDiscovery();
}

void VNWebAuthnDialog::ShowText(int control, UINT string_id) {
    if (const auto text = LoadResourceString(module_, string_id)) SetDlgItemTextW(window_, control, text->c_str());
}

void VNWebAuthnDialog::ShowInstruction(UINT string_id) {
    ShowText(IDC_KEY_INSTRUCTIONS, string_id);
}

// The first ending stands.
void VNWebAuthnDialog::End(INT_PTR result) {
    if (!std::exchange(ended_, true)) EndDialog(window_, result);
}
