// The one thread of the process that watches security keys come and go, and starts and stops their workers.
#include <algorithm>
#include <system_error>

#include "client/log/guard.h"
#include "fido2/usb/usb_authenticator.h"
#include "fido2/usb/usb_threads.h"

using namespace std::chrono_literals;

namespace {

constexpr DWORD kPollPeriodMs = 1000;

// Serialises starting and stopping. The discovery thread never takes it.
std::mutex discovery_mutex_;
std::atomic<bool> discovery_running_ = false;
UniqueKernelHandle discovery_stopped_;  // ends the pause between two passes
Thread discovery_thread_;

std::mutex device_paths_mutex_;
std::vector<std::string> known_device_paths_;

std::atomic<int32_t> hid_api_ref_count_ = 0;

void PauseDiscovery() {
    WaitForSingleObject(discovery_stopped_.get(), kPollPeriodMs);
}

bool Contains(const std::vector<std::string>& paths, const std::string& path) {
    return std::ranges::find(paths, path) != paths.end();
}

}  // namespace

void UsbAuthenticator::InitializeHidApi() {
    LOG_TRACE("START");
    if (++hid_api_ref_count_ == 1) LOG_TRACE("Windows HID API initialized successfully");
}

void UsbAuthenticator::CleanupHidApi() {
    LOG_TRACE("START");
    if (--hid_api_ref_count_ == 0) LOG_TRACE("Windows HID API cleaned up");
}

void UsbAuthenticator::StartGlobalDiscoveryThread() {
    const std::scoped_lock lock(discovery_mutex_);
    if (discovery_running_) {
        LOG_TRACE("Global discovery thread already running");
        return;
    }
    discovery_stopped_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!discovery_stopped_) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEventW");
    }

    discovery_running_ = true;
    try {
        discovery_thread_ = Thread(GlobalDiscoveryThreadProc);
    } catch (...) {
        discovery_running_ = false;
        throw;
    }
    LOG_INFO("Global discovery thread started");
}

void UsbAuthenticator::StopGlobalDiscoveryThread() {
    const std::scoped_lock lock(discovery_mutex_);
    if (!discovery_running_) {
        LOG_TRACE("Global discovery thread not running");
        return;
    }
    discovery_running_ = false;
    SetEvent(discovery_stopped_.get());
    JoinWithWarning(discovery_thread_, 3s, "The discovery thread");
    discovery_stopped_.reset();
    LOG_INFO("Global discovery thread stopped");
}

void UsbAuthenticator::GlobalDiscoveryThreadProc() noexcept {
    LOG_TRACE("START");
    SetCurrentThreadName("VNZLG-USB-Discovery");
    LOG_INFO("Global discovery thread started");
    while (discovery_running_) {
        try {
            RunDiscoveryPass();
        } catch (...) {
            LOG_ERROR("Exception in global discovery thread: %s", CaughtExceptionText());
            PauseDiscovery();
        }
        PauseDiscovery();
    }
    LOG_INFO("Global discovery thread finished");
}

void UsbAuthenticator::RunDiscoveryPass() {
    LOG_AS("UsbAuthenticator::GlobalDiscoveryThreadProc");
    const std::vector<HidDeviceInfo> devices = EnumerateHidDevices();
    if (devices.empty()) return;  // more likely a failed enumeration than a machine without any HID device

    const std::scoped_lock lock(device_paths_mutex_, instances_mutex_);
    std::vector<std::string> current_paths;
    for (const HidDeviceInfo& device : devices) {
        if (!device.IsSecurityKey()) continue;
        current_paths.push_back(device.path);
        if (Contains(known_device_paths_, device.path)) continue;
        LOG_INFO("FIDO device connected: %s", device.path.c_str());
        for (UsbAuthenticator* instance : instances_) instance->StartDeviceProcessor(device);
    }
    for (const std::string& path : known_device_paths_) {
        if (Contains(current_paths, path)) continue;
        LOG_INFO("FIDO device disconnected: %s", path.c_str());
        for (UsbAuthenticator* instance : instances_) instance->StopDeviceProcessor(path);
    }
    known_device_paths_ = std::move(current_paths);
}

void UsbAuthenticator::ClearGlobalDeviceInformation() {
    StopGlobalDiscoveryThread();
    const std::scoped_lock lock(device_paths_mutex_, instances_mutex_);
    LOG_INFO("Cleared all global device information - %zu device paths forgotten", known_device_paths_.size());
    known_device_paths_.clear();

    for (UsbAuthenticator* instance : instances_) instance->StopAllDeviceProcessors();
    LOG_INFO("Stopped all device processors across %zu instances", instances_.size());
    LOG_INFO("Global USB device information cleared - next discovery will start with blank slate");
}
