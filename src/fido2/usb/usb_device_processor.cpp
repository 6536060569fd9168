#include "fido2/usb/usb_device_processor.h"

#include "client/log/guard.h"
#include "fido2/ctap/get_assertion_response.h"
#include "fido2/ctap/status_code.h"
#include "fido2/usb/usb_threads.h"

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kWorker = "UsbDeviceProcessor::ProcessDevice";
constexpr auto kTouchPollPeriod = 250ms;
constexpr auto kPauseBetweenAttempts = 100ms;
constexpr DWORD kPauseBeforeCloseMs = 10;

// Keys that do not hold the request open until they are touched answer with one of these.
bool MeansTouchIsNeeded(uint8_t status) {
    return status == CTAP2_ERR_OPERATION_DENIED || status == CTAP2_ERR_INVALID_OPTION;
}

// Closes the device on every way out of the worker.
class DeviceHandleCloser {
public:
    explicit DeviceHandleCloser(UniqueKernelHandle& device) : device_(device) {}

    ~DeviceHandleCloser() {
        LOG_TRACE("Starting handle cleanup for %p", device_.get());
        LOG_TRACE("Cancelling I/O operations");
        LOG_TRACE("CancelIo result: %s", Outcome(CancelIo(device_.get())));
        LOG_TRACE("CancelIoEx result: %s", Outcome(CancelIoEx(device_.get(), nullptr)));
        Sleep(kPauseBeforeCloseMs);
        LOG_TRACE("About to call CloseHandle");
        LOG_TRACE("CloseHandle result: %s", Outcome(CloseHandle(device_.release())));
        LOG_TRACE("Handle cleanup completed");
    }

private:
    static const char* Outcome(BOOL succeeded) { return succeeded ? "SUCCESS" : "FAILED"; }

    UniqueKernelHandle& device_;
};

}  // namespace

UsbDeviceProcessor::~UsbDeviceProcessor() {
    LOG_KEY(LOG_TRACE, "START");
    Stop();
}

void UsbDeviceProcessor::Start() {
    LOG_KEY(LOG_TRACE, "START");
    thread_ = Thread([this] { ProcessDevice(); });
}

void UsbDeviceProcessor::Stop() {
    LOG_KEY(LOG_TRACE, "START");
    should_stop_ = true;
    Wake();
    LOG_KEY(LOG_TRACE, "Signaled thread to stop");
    LOG_KEY(LOG_TRACE, "HIA");
    if (thread_.joinable() && JoinWithWarning(thread_, 5s, "A key's worker")) {
        LOG_KEY(LOG_TRACE, "Thread joined successfully");
    }
    LOG_KEY(LOG_TRACE, "HIA");
}

void UsbDeviceProcessor::Wake() {
    const std::scoped_lock lock(wait_mutex_);
    wait_cv_.notify_all();
}

bool UsbDeviceProcessor::Pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(wait_mutex_);
    return !wait_cv_.wait_for(lock, duration, [this] { return interrupted(); });
}

void UsbDeviceProcessor::ProcessDevice() noexcept {
    const char* path = device_.path.c_str();
    LOG_KEY(LOG_TRACE, "START");
    LOG_KEY(LOG_TRACE, "Device processor started for path: %s", path);
    try {
        SetCurrentThreadName(Format("VNZLG-USB-%04x:%04x", device_.vendor_id, device_.product_id));
        device_handle_.reset(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL,
                                         nullptr));
        if (!device_handle_) {
            LOG_KEY(LOG_ERROR, "Failed to open device %s: %lu", path, GetLastError());
            return;
        }
        const DeviceHandleCloser closer(device_handle_);
        if (!InitializeChannel()) {
            LOG_KEY(LOG_ERROR, "Failed to initialize channel for device: %s", path);
            return;
        }
        LOG_KEY(LOG_INFO, "Device opened successfully: %s", path);
        IdentifyKey();
        Serve();
    } catch (...) {
        LOG_KEY(LOG_ERROR, "Exception in device processor for %s: %s", path, CaughtExceptionText());
    }
    LOG_KEY(LOG_TRACE, "Device processor stopped for path: %s", path);
}

void UsbDeviceProcessor::IdentifyKey() {
    LOG_AS(kWorker);
    Bytes reply;
    if (SendCtapHidCommand(CTAPHID_CBOR, Bytes{kAuthenticatorGetInfo}, reply) == ERROR_SUCCESS &&
        reply[0] == CTAP2_OK) {
        LOG_KEY(LOG_TRACE, "GetInfo successful, response size: %zu", reply.size());
        get_info_response_.emplace().decode(ToBytes(ByteView(reply).subspan(1)));
    } else {
        LOG_KEY(LOG_TRACE, "GetInfo failed, assuming U2F-only device");
    }
    LOG_KEY(LOG_INFO, "Device capabilities:%s", Capabilities());
}

const char* UsbDeviceProcessor::Capabilities() const {
    if (!get_info_response_) return " U2F";
    return get_info_response_->has_version(kVersionU2f) ? " FIDO2 & U2F" : " FIDO2";
}

void UsbDeviceProcessor::Serve() {
    LOG_AS(kWorker);
    while (!should_stop_) {
        if (const auto* request = owner_.assertion_input_params()) {
            if (RunAttempt(*request) == Attempt::ends_worker) return;
            owner_.NotifyEvent(UsbDeviceEvent::AuthenticationFailed, device_.path);
        }
        if (interrupted()) {
            LOG_KEY(LOG_TRACE, "Thread termination or cancellation detected after authentication processing");
            break;
        }
        PauseBetweenAttempts();
    }
    LOG_KEY(LOG_TRACE, "Exiting main processing loop");
    owner_.NotifyEvent(UsbDeviceEvent::DeviceDisconnected, device_.path);
}

// Without it, a key that refuses at once would flood the process with event threads and the event log with lines.
void UsbDeviceProcessor::PauseBetweenAttempts() {
    LOG_AS(kWorker);
    LOG_KEY(LOG_TRACE, "Entering condition variable wait");
    const bool woken = !Pause(kPauseBetweenAttempts);
    if (woken) {
        LOG_KEY(LOG_TRACE, "Condition variable triggered: should_stop=%d, has_assertion_params=%d", should_stop_.load(),
                !cancelled());
    }
    LOG_KEY(LOG_TRACE, "Exited condition variable wait, result=%d", woken);
}

auto UsbDeviceProcessor::RunAttempt(const CtapAuthenticatorGetAssertionInputParams& request) -> Attempt {
    LOG_AS(kWorker);
    user_presence_notified_ = false;
    LOG_KEY(LOG_TRACE, "Processing assertion with device capabilities%s", Capabilities());
    try {
        return get_info_response_ ? RunFido2Attempt(request, *get_info_response_) : RunU2fAttempt(request);
    } catch (...) {
        LOG_KEY(LOG_ERROR, "Exception during authentication: %s", CaughtExceptionText());
        return Attempt::failed;
    }
}

auto UsbDeviceProcessor::RunFido2Attempt(const CtapAuthenticatorGetAssertionInputParams& request,
                                         const CtapAuthenticatorGetInfoResponse& info) -> Attempt {
    LOG_AS(kWorker);
    const Bytes payload = request.to_fido2_hid_payload(info);
    const auto listed = request.filter_allow_credentials(info);
    const auto* sole_credential = listed.size() == 1 ? listed[0] : nullptr;

    Bytes reply;
    if (const DWORD result = SendCtapHidCommand(CTAPHID_CBOR, payload, reply)) {
        LOG_KEY(LOG_WARNING, "Initial FIDO2 SendCtapCommand failed, result: %ld, response_size: %zu", result,
                reply.size());
        if (!cancelled()) return Finish(UsbDeviceEvent::AuthenticationFailed);
        LOG_KEY(LOG_INFO, "FIDO2 authentication cancelled by user during initial command");
        return Attempt::ends_worker;
    }

    const uint8_t status = reply[0];
    if (status == CTAP2_OK) {
        owner_.StoreFido2AuthenticationResponse(std::move(reply), sole_credential);
        LOG_KEY(LOG_TRACE, "Exiting ProcessDevice after successful FIDO2 assertion");
        return Finish(UsbDeviceEvent::AuthenticationSucceeded);
    }
    if (!MeansTouchIsNeeded(status)) {
        LOG_KEY(LOG_WARNING, "FIDO2 assertion returned error code: 0x%02X", status);
        LOG_INFO("Device supports FIDO2, not falling back to U2F per specification");
        return Finish(UsbDeviceEvent::AuthenticationFailed);
    }
    AskForTouchOnce();
    return PollFido2(payload, sole_credential);
}

auto UsbDeviceProcessor::PollFido2(const Bytes& payload, const ServerPublicKeyCredentialDescriptor* sole_credential)
    -> Attempt {
    LOG_AS(kWorker);
    while (Pause(kTouchPollPeriod)) {
        Bytes reply;
        if (SendCtapHidCommand(CTAPHID_CBOR, payload, reply) != ERROR_SUCCESS) {
            LOG_KEY(LOG_ERROR, "FIDO2 SendCtapCommand (user presence retry) failed");
        } else if (reply[0] == CTAP2_OK) {
            LOG_KEY(LOG_INFO, "FIDO2 assertion successful after user presence");
            owner_.StoreFido2AuthenticationResponse(std::move(reply), sole_credential);
            return Finish(UsbDeviceEvent::AuthenticationSucceeded);
        } else if (!MeansTouchIsNeeded(reply[0])) {
            LOG_KEY(LOG_WARNING, "FIDO2 assertion returned error code: 0x%02X after user presence polling", reply[0]);
            return Attempt::failed;
        }
    }
    if (should_stop_) return Attempt::failed;
    LOG_KEY(LOG_INFO, "FIDO2 authentication cancelled by user");
    return Attempt::ends_worker;
}

auto UsbDeviceProcessor::RunU2fAttempt(const CtapAuthenticatorGetAssertionInputParams& request) -> Attempt {
    LOG_AS(kWorker);
    for (const U2fApduCommandPair& pair : request.to_u2f_apdu_command_list()) {
        if (interrupted()) break;
        const ApduCommand* command = &pair.first;
        ApduResponse response;
        if (const DWORD result = SendU2f(*command, response)) {
            LOG_KEY(LOG_ERROR, "SendCtapCommand returned: 0x%04lX (%ld)", result, result);
            continue;
        }
        if (response.sw == SW_WRONG_DATA && pair.appid_twin) {
            command = &*pair.appid_twin;
            if (const DWORD result = SendU2f(*command, response)) {
                LOG_KEY(LOG_ERROR, "SendCtapCommand (retry) returned: %ld", result);
                continue;
            }
        }

        if (response.sw == SW_CONDITIONS_NOT_SATISFIED) {
            LOG_KEY(LOG_TRACE, "Received SW_CONDITIONS_NOT_SATISFIED, user presence required");
            AskForTouchOnce();
            return PollU2f(*command);
        }
        if (response.sw != SW_NO_ERROR) {
            if (response.sw != SW_WRONG_DATA) LOG_KEY(LOG_ERROR, "U2F Authenticate returned SW: 0x%04X", response.sw);
        } else if (response.data.empty()) {
            LOG_KEY(LOG_ERROR, "No data was returned.");
        } else if (IsWholeU2fReply(response.data)) {
            LOG_KEY(LOG_INFO, "U2F authentication successful");
            return FinishU2f(*command, std::move(response));
        }
    }
    LOG_KEY(LOG_TRACE, "All U2F USB payloads processed, no credential found");
    return Attempt::failed;
}

auto UsbDeviceProcessor::PollU2f(const ApduCommand& command) -> Attempt {
    LOG_AS(kWorker);
    while (Pause(kTouchPollPeriod)) {
        ApduResponse response;
        if (const DWORD result = SendU2f(command, response)) {
            LOG_KEY(LOG_ERROR, "U2F SendCtapCommand failed with HID/USB error: %ld", result);
        } else if (response.sw == SW_CONDITIONS_NOT_SATISFIED) {
            continue;
        } else if (response.sw != SW_NO_ERROR) {
            LOG_KEY(LOG_ERROR, "U2F Authenticate returned SW: 0x%04X after user presence", response.sw);
        } else if (response.data.empty()) {
            LOG_KEY(LOG_ERROR, "No data was returned after user presence");
        } else if (IsWholeU2fReply(response.data)) {
            LOG_KEY(LOG_INFO, "U2F authentication successful after user presence");
            return FinishU2f(command, std::move(response));
        }
    }
    if (!should_stop_) LOG_KEY(LOG_INFO, "U2F authentication cancelled by user");
    return Attempt::ends_worker;
}

// A U2F command is always one extended frame.
DWORD UsbDeviceProcessor::SendU2f(const ApduCommand& command, ApduResponse& response) {
    Bytes reply;
    const DWORD result = SendCtapHidCommand(CTAPHID_MSG, command.Serialize().at(0), reply);
    response = ApduResponse::Split(reply);
    return result;
}

auto UsbDeviceProcessor::FinishU2f(const ApduCommand& command, ApduResponse response) -> Attempt {
    AppendBigEndian(response.data, response.sw, sizeof response.sw);
    owner_.StoreU2fAuthenticationResponse(std::move(response.data), command);
    return Finish(UsbDeviceEvent::AuthenticationSucceeded);
}

auto UsbDeviceProcessor::Finish(UsbDeviceEvent event) -> Attempt {
    owner_.NotifyEvent(event, device_.path);
    return Attempt::ends_worker;
}

void UsbDeviceProcessor::AskForTouchOnce() {
    if (!std::exchange(user_presence_notified_, true)) {
        owner_.NotifyEvent(UsbDeviceEvent::UserPresenceRequired, device_.path);
    }
}
