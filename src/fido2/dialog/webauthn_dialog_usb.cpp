// The dialog's USB side: events come in on threads of their own, wait in a queue, and are handled on the dialog's.
#include "fido2/dialog/webauthn_dialog.h"
#include "resources/resource.h"

// On an event thread. It only posts, because the dialog's thread may be waiting for this one to end.
void VNWebAuthnDialog::QueueUsbEvent(UsbDeviceEvent event, const std::string& device_path) {
    const std::scoped_lock lock(usb_events_mutex_);
    usb_events_.push_back({event, device_path});
    if (usb_events_window_ != nullptr) PostMessageW(usb_events_window_, kUsbEventsQueued, 0, 0);
}

// A quick key may have answered before there was a window to tell.
void VNWebAuthnDialog::DeliverUsbEventsTo(HWND window) {
    const std::scoped_lock lock(usb_events_mutex_);
    usb_events_window_ = window;
    if (window != nullptr && !usb_events_.empty()) PostMessageW(window, kUsbEventsQueued, 0, 0);
}

void VNWebAuthnDialog::HandleQueuedUsbEvents() {
    std::vector<UsbEvent> events;
    {
        const std::scoped_lock lock(usb_events_mutex_);
        events.swap(usb_events_);
    }
    for (const auto& [event, device_path] : events) {
        if (!ended_) OnUsbDeviceEvent(event, device_path);
    }
}

void VNWebAuthnDialog::OnUsbDeviceEvent(UsbDeviceEvent event, const std::string& device_path) {
    LOG_TRACE("START");
    LOG_TRACE("USB Event: %d, Device: %s", static_cast<int>(event), device_path.c_str());
    switch (event) {
        case UsbDeviceEvent::DeviceConnected:
            LOG_INFO("USB device connected: %s", device_path.c_str());
            usb_connected_ = true;
            ShowInstruction(IDS_KEY_TOUCH);
            break;
        case UsbDeviceEvent::DeviceDisconnected:
            LOG_INFO("USB device disconnected: %s", device_path.c_str());
            if (std::exchange(usb_connected_, false)) ShowInstruction(IDS_KEY_TAP_OR_INSERT);
            break;
        case UsbDeviceEvent::AuthenticationSucceeded:
            LOG_INFO("USB authentication successful");
            TakeUsbResult();
            End(IDOK);
            break;
        case UsbDeviceEvent::AuthenticationFailed:
            LOG_WARNING("USB authentication failed");
            ShowInstruction(IDS_KEY_UNFAMILIAR);
            break;
        case UsbDeviceEvent::UserPresenceRequired:
            LOG_INFO("USB user presence required");
            ShowInstruction(IDS_KEY_TOUCH);
            break;
    }
}

void VNWebAuthnDialog::TakeUsbResult() {
    LOG_AS("VNWebAuthnDialog::OnUsbDeviceEvent");
    const UsbAuthenticationResponse response = usb_.GetAuthenticationResponse();
    if (response.bytes.empty()) {
        LOG_ERROR("Authentication success event but no response data available");
        return;
    }
    if (response.successful_apdu_command) {
        result_.emplace(*response.successful_apdu_command, ApduResponse::Split(response.bytes).data);
        LOG_INFO("Created U2F assertion response from USB data with correct credential");
    } else {
        result_.emplace(ToBytes(ByteView(response.bytes).subspan(1)), response.sole_credential);
        LOG_INFO("Created FIDO2 assertion response from USB data");
    }
    usb_.ClearAuthenticationResponse();
}
