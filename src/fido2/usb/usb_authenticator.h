// The USB keys of one prompt: a worker for each key, the reply that succeeded, and the events for the prompt's owner.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "fido2/ctap/assertion_request.h"
#include "fido2/usb/hid_device.h"
#include "platform/thread.h"

class UsbDeviceProcessor;

enum class UsbDeviceEvent : int32_t {
    DeviceConnected = 0,  // no worker raises this one
    DeviceDisconnected = 1,
    AuthenticationSucceeded = 2,
    AuthenticationFailed = 3,
    UserPresenceRequired = 4,
};

// Called on a thread of its own for each event, so two events may arrive in either order. It must not wait for the
// owner's thread, which waits for it in ClearEventCallback.
using UsbDeviceEventCallback = std::function<void(UsbDeviceEvent event, const std::string& device_path)>;

// A reply with what it answers. They are stored and read as one, so that two keys cannot get mixed up.
struct UsbAuthenticationResponse {
    Bytes bytes;                                                           // CTAP2: status first; U2F: status word last
    std::optional<ApduCommand> successful_apdu_command;                    // U2F only
    const ServerPublicKeyCredentialDescriptor* sole_credential = nullptr;  // CTAP2 only, if the request listed just one
};

// Lock order: device_paths_mutex_, instances_mutex_, one instance's processors_mutex_. The other mutexes are leaves.
// Workers take none of those three, so it is safe to wait for a worker while holding them.
class UsbAuthenticator {
public:
    UsbAuthenticator();
    ~UsbAuthenticator();

    // For the owner.
    void SetEventCallback(UsbDeviceEventCallback callback);
    void ClearEventCallback();  // returns once every callback thread has ended
    void set_assertion_input_params(const CtapAuthenticatorGetAssertionInputParams* params);  // starts discovery
    void CancelPendingAuthentications();
    void StopDeviceDiscovery();
    UsbAuthenticationResponse GetAuthenticationResponse();
    void ClearAuthenticationResponse();

    // Ends discovery and every worker in the process, so that the next prompt sees each key as newly connected.
    static void ClearGlobalDeviceInformation();

    // For the workers.
    const CtapAuthenticatorGetAssertionInputParams* assertion_input_params() const { return assertion_input_params_; }
    void NotifyEvent(UsbDeviceEvent event, const std::string& path) noexcept;
    void StoreFido2AuthenticationResponse(Bytes reply, const ServerPublicKeyCredentialDescriptor* sole_credential);
    void StoreU2fAuthenticationResponse(Bytes reply, const ApduCommand& command);

private:
    void StartDeviceProcessor(const HidDeviceInfo& device);
    void StopDeviceProcessor(const std::string& path);
    void StopAllDeviceProcessors();

    // Process-wide discovery (usb_discovery.cpp).
    static void InitializeHidApi();
    static void CleanupHidApi();
    static void StartGlobalDiscoveryThread();
    static void StopGlobalDiscoveryThread();
    static void GlobalDiscoveryThreadProc() noexcept;
    static void RunDiscoveryPass();

    static inline std::mutex instances_mutex_;
    static inline std::vector<UsbAuthenticator*> instances_;

    std::mutex callback_mutex_;
    UsbDeviceEventCallback event_callback_;
    std::vector<Thread> callback_threads_;
    std::atomic<bool> destroying_ = false;

    std::mutex processors_mutex_;
    std::vector<std::unique_ptr<UsbDeviceProcessor>> device_processors_;

    // Null when there is no request, or it was cancelled. The owner keeps the object alive until all workers have
    // ended.
    std::atomic<const CtapAuthenticatorGetAssertionInputParams*> assertion_input_params_ = nullptr;

    std::mutex response_mutex_;
    UsbAuthenticationResponse authentication_response_;
};
