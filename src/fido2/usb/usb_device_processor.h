// The worker thread that serves one USB key for one prompt.
#pragma once

#include <condition_variable>

#include "client/log/log.h"
#include "fido2/usb/usb_authenticator.h"

// A worker's lines name its key. `log` is one of the LOG_ macros.
#define LOG_KEY(log, format, ...) \
    log("%04X:%04X: " format, device_.vendor_id, device_.product_id __VA_OPT__(, ) __VA_ARGS__)

// Every step of the worker is bounded and it looks for a stop between steps, so Stop always returns.
class UsbDeviceProcessor {
public:
    UsbDeviceProcessor(UsbAuthenticator& owner, HidDeviceInfo device) : owner_(owner), device_(std::move(device)) {}
    ~UsbDeviceProcessor();

    void Start();
    void Stop();  // returns once the worker has ended
    void Wake();  // makes a pausing worker look for a stop or a cancellation now

    const std::string& device_path() const { return device_.path; }

private:
    // A failed attempt raises AuthenticationFailed and is followed by another.
    enum class Attempt { failed, ends_worker };

    // The assertion (usb_device_processor.cpp).
    void ProcessDevice() noexcept;
    void Serve();
    void IdentifyKey();
    Attempt RunAttempt(const CtapAuthenticatorGetAssertionInputParams& request);
    Attempt RunFido2Attempt(const CtapAuthenticatorGetAssertionInputParams& request,
                            const CtapAuthenticatorGetInfoResponse& info);
    Attempt PollFido2(const Bytes& payload, const ServerPublicKeyCredentialDescriptor* sole_credential);
    Attempt RunU2fAttempt(const CtapAuthenticatorGetAssertionInputParams& request);
    Attempt PollU2f(const ApduCommand& command);
    DWORD SendU2f(const ApduCommand& command, ApduResponse& response);
    Attempt FinishU2f(const ApduCommand& command, ApduResponse response);
    Attempt Finish(UsbDeviceEvent event);
    void AskForTouchOnce();
    void PauseBetweenAttempts();
    const char* Capabilities() const;

    // The transfers (usb_device_transfer.cpp). They return Win32 error codes, and set `reply` only with 0.
    bool InitializeChannel();
    DWORD SendCtapHidCommand(CtapHidCommand command, ByteView payload, Bytes& reply);
    DWORD WriteMessage(CtapHidCommand command, ByteView payload);
    DWORD ReadMessage(Bytes& reply);
    DWORD ReadPacket(const CtapHidReassembler& message, HidReport& packet);

    bool cancelled() const { return owner_.assertion_input_params() == nullptr; }
    bool interrupted() const { return should_stop_ || cancelled(); }

    // False when a stop or a cancellation has cut the pause short.
    bool Pause(std::chrono::milliseconds duration);

    UsbAuthenticator& owner_;
    const HidDeviceInfo device_;
    Thread thread_;
    std::atomic<bool> should_stop_ = false;
    std::mutex wait_mutex_;
    std::condition_variable wait_cv_;

    // Only the worker touches these.
    UniqueKernelHandle device_handle_;
    ChannelId channel_id_ = kBroadcastChannel;
    std::optional<CtapAuthenticatorGetInfoResponse> get_info_response_;  // present for a key that supports FIDO2
    bool user_presence_notified_ = false;
};
