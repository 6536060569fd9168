#include "fido2/usb/usb_authenticator.h"

#include <algorithm>

#include "client/log/guard.h"
#include "fido2/usb/usb_device_processor.h"
#include "platform/text.h"

using namespace std::chrono_literals;

namespace {

void RunCallback(const UsbDeviceEventCallback& callback, UsbDeviceEvent event, const std::string& path) noexcept {
    LOG_AS("UsbAuthenticator::NotifyEvent");
    try {
        LOG_TRACE("NotifyEvent: Calling callback in async thread for event %d", static_cast<int>(event));
        callback(event, path);
        LOG_TRACE("NotifyEvent: Async callback completed successfully for event %d", static_cast<int>(event));
    } catch (...) {
        LOG_ERROR("NotifyEvent: Exception in async callback: %s", CaughtExceptionText());
    }
}

void TraceCommand(std::string_view operation, const UsbAuthenticationResponse& response) {
    const auto& command = response.successful_apdu_command;
    LOG_SIGNED(LogTrace, operation, __LINE__, "successful_apdu_command_: %s",
               command ? ToHex(command->data).c_str() : "nullptr");
}

}  // namespace

UsbAuthenticator::UsbAuthenticator() {
    InitializeHidApi();
    try {
        const std::scoped_lock lock(instances_mutex_);
        instances_.push_back(this);
    } catch (...) {
        LOG_ERROR("Construction failed: %s", CaughtExceptionText());
        CleanupHidApi();
        throw;
    }
    LOG_TRACE("Constructor completed successfully");
}

UsbAuthenticator::~UsbAuthenticator() {
    LOG_TRACE("START");
    destroying_ = true;
    {
        const std::scoped_lock lock(instances_mutex_);
        std::erase(instances_, this);
    }
    ClearEventCallback();
    assertion_input_params_ = nullptr;
    StopAllDeviceProcessors();
    CleanupHidApi();
    LOG_TRACE("Destructor completed successfully");
}

void UsbAuthenticator::SetEventCallback(UsbDeviceEventCallback callback) {
    const std::scoped_lock lock(callback_mutex_);
    event_callback_ = std::move(callback);
    LOG_TRACE("Event callback set");
}

void UsbAuthenticator::ClearEventCallback() {
    std::vector<Thread> running;
    {
        const std::scoped_lock lock(callback_mutex_);
        event_callback_ = nullptr;
        running.swap(callback_threads_);
    }
    LOG_TRACE("Event callback cleared");
    for (Thread& thread : running) thread.Join();
}

void UsbAuthenticator::set_assertion_input_params(const CtapAuthenticatorGetAssertionInputParams* params) {
    assertion_input_params_ = params;
    if (params == nullptr) return;
    StartGlobalDiscoveryThread();
    LOG_INFO("Started global discovery thread after setting assertion parameters");
}

void UsbAuthenticator::CancelPendingAuthentications() {
    LOG_INFO("Cancelling pending authentication requests");
    assertion_input_params_ = nullptr;
    const std::scoped_lock lock(processors_mutex_);
    for (const auto& processor : device_processors_) processor->Wake();
    LOG_INFO("Authentication cancellation signal sent to %zu device processors", device_processors_.size());
}

void UsbAuthenticator::StopDeviceDiscovery() {
    StopAllDeviceProcessors();
    StopGlobalDiscoveryThread();
    LOG_INFO("Device discovery stopped");
}

void UsbAuthenticator::StartDeviceProcessor(const HidDeviceInfo& device) {
    const std::scoped_lock lock(processors_mutex_);
    if (std::ranges::count(device_processors_, device.path, &UsbDeviceProcessor::device_path) > 0) {
        LOG_TRACE("Device processor already exists for: %s", device.path.c_str());
        return;
    }
    auto processor = std::make_unique<UsbDeviceProcessor>(*this, device);
    processor->Start();
    device_processors_.push_back(std::move(processor));
    LOG_INFO("Started device processor with device info for: %s [VID: 0x%04X, PID: 0x%04X, %s %s]", device.path.c_str(),
             device.vendor_id, device.product_id, ToUtf8(device.manufacturer_string).c_str(),
             ToUtf8(device.product_string).c_str());
}

void UsbAuthenticator::StopDeviceProcessor(const std::string& path) {
    const std::scoped_lock lock(processors_mutex_);
    if (std::erase_if(device_processors_, [&](const auto& processor) { return processor->device_path() == path; }) >
        0) {
        LOG_INFO("Stopped device processor for: %s", path.c_str());
    }
}

void UsbAuthenticator::StopAllDeviceProcessors() {
    LOG_TRACE("HIA");
    const std::scoped_lock lock(processors_mutex_);
    LOG_TRACE("HIA");
    for (const auto& processor : device_processors_) processor->Stop();
    device_processors_.clear();
    LOG_INFO("All device processors stopped");
}

// The thread is started and recorded under the mutex, so that ClearEventCallback cannot miss one.
void UsbAuthenticator::NotifyEvent(UsbDeviceEvent event, const std::string& path) noexcept {
    LOG_TRACE("NotifyEvent called with event %d", static_cast<int>(event));
    LOG_TRACE("Acquiring callback mutex");
    const std::scoped_lock lock(callback_mutex_);
    LOG_TRACE("Callback mutex acquired and copied");
    if (!event_callback_ || destroying_) return;

    LOG_TRACE("About to call event callback asynchronously");
    try {
        std::erase_if(callback_threads_, [](const Thread& thread) { return thread.EndsWithin(0ms); });
        callback_threads_.emplace_back(
            [callback = event_callback_, event, path] { RunCallback(callback, event, path); });
        LOG_TRACE("Event callback dispatched asynchronously");
    } catch (...) {
        LOG_ERROR("Exception creating async callback thread: %s", CaughtExceptionText());
    }
}

void UsbAuthenticator::StoreFido2AuthenticationResponse(Bytes reply,
                                                        const ServerPublicKeyCredentialDescriptor* sole_credential) {
    const std::scoped_lock lock(response_mutex_);
    TraceCommand(LOG_NAME, authentication_response_);
    authentication_response_ = {std::move(reply), std::nullopt, sole_credential};
    LOG_TRACE("Stored FIDO2 authentication response, size: %zu", authentication_response_.bytes.size());
}

void UsbAuthenticator::StoreU2fAuthenticationResponse(Bytes reply, const ApduCommand& command) {
    const std::scoped_lock lock(response_mutex_);
    authentication_response_ = {std::move(reply), command, nullptr};
    TraceCommand(LOG_NAME, authentication_response_);
    LOG_TRACE("Stored U2F authentication response, size: %zu, cloned command from: %p",
              authentication_response_.bytes.size(), static_cast<const void*>(&command));
}

UsbAuthenticationResponse UsbAuthenticator::GetAuthenticationResponse() {
    const std::scoped_lock lock(response_mutex_);
    TraceCommand(LOG_NAME, authentication_response_);
    return authentication_response_;
}

void UsbAuthenticator::ClearAuthenticationResponse() {
    const std::scoped_lock lock(response_mutex_);
    TraceCommand(LOG_NAME, authentication_response_);
    authentication_response_ = {};
}
