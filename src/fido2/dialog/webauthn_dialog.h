// The dialog that asks for a security key, and drives NFC and USB at once until one of them has a signature.
#pragma once

#include <ctime>
#include <mutex>
#include <optional>

#include "fido2/ctap/get_assertion_response.h"
#include "fido2/dialog/base_dialog.h"
#include "fido2/nfc/nfc_authenticator.h"
#include "fido2/usb/usb_authenticator.h"

// Ends with IDOK (see assertion_response), IDCANCEL or IDTIMEOUT. Everything but QueueUsbEvent runs on the thread that
// calls Create. Once the destructor has returned, every thread that the dialog started has ended.
class VNWebAuthnDialog final : public VNBaseDialog<VNWebAuthnDialog> {
public:
    static constexpr char kClassName[] = "VNWebAuthnDialog";

    explicit VNWebAuthnDialog(HINSTANCE module);
    ~VNWebAuthnDialog();

    // Called once, before Create. USB keys are asked from now on. `options` must outlive the dialog.
    void SetAssertionInput(const CollectedClientData& client_data,
                           const ServerPublicKeyCredentialGetOptionsResponse& options);

    const CtapAuthenticatorGetAssertionResponse* assertion_response() const { return result_ ? &*result_ : nullptr; }

private:
    enum Timer : UINT_PTR { TIMER_NFC_POLL_ID = 1, TIMER_WAIT_ON_REMOVE_NFC_ID = 2, TIMER_COUNTDOWN_ID = 3 };
    enum class NfcOutcome { assertion, transmission_error, no_credential, unexpected };

    struct UsbEvent {
        UsbDeviceEvent event;
        std::string device_path;
    };

    // The window (webauthn_dialog.cpp).
    WORD GetDialogId() const override;
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnInitDialog();
    void PlaceAndDecorate();
    bool OnCommand(WORD id);
    bool OnTimer(UINT_PTR id);
    void OnDestroy();
    void ShowText(int control, UINT string_id);
    void ShowInstruction(UINT string_id);
    void End(INT_PTR result);

    // NFC (webauthn_dialog_nfc.cpp). At most one of the two NFC timers runs.
    void StopNfcTimers();
    void StartNfcTimer(Timer timer);
    void ProcessNfc();
    void AwaitNfcRemoval(UINT instruction);
    void CheckNfcRemoval();
    NfcOutcome ProcessFido2Nfc();
    NfcOutcome ProcessU2fNfc();

    // USB (webauthn_dialog_usb.cpp).
    static constexpr UINT kUsbEventsQueued = WM_APP;
    void QueueUsbEvent(UsbDeviceEvent event, const std::string& device_path);
    void DeliverUsbEventsTo(HWND window);
    void HandleQueuedUsbEvents();
    void OnUsbDeviceEvent(UsbDeviceEvent event, const std::string& device_path);
    void TakeUsbResult();

    std::wstring relying_party_id_;
    std::time_t countdown_seconds_ = 0;
    std::time_t deadline_ = 0;
    std::optional<CtapAuthenticatorGetAssertionInputParams> input_params_;
    std::optional<CtapAuthenticatorGetAssertionResponse> result_;
    UniqueHandle<HICON, DestroyIcon> icon_;
    bool ended_ = false;

    NfcAuthenticator nfc_;
    bool first_poll_ = true;  // until a poll has found the readers empty: a key left lying there proves no presence

    std::mutex usb_events_mutex_;
    std::vector<UsbEvent> usb_events_;
    HWND usb_events_window_ = nullptr;
    bool usb_connected_ = false;
    UsbAuthenticator usb_;
};
