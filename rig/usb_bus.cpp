#include "rig/usb_bus.h"

#include <setupapi.h>

extern "C" {
#include <hidsdi.h>
}

#include <atomic>
#include <thread>

#include "platform/text.h"

namespace rig {
namespace {

constexpr char kPathPrefix[] = R"(\\.\pipe\hid-)";
constexpr wchar_t kKeyboardPath[] = LR"(\\.\pipe\hid-keyboard)";
constexpr DWORD kReportSize = 65;  // with the report id, which the outside world does not see

BOOLEAN CopyText(std::wstring_view text, void* buffer) {
    static_cast<wchar_t*>(buffer)[text.copy(static_cast<wchar_t*>(buffer), text.size())] = L'\0';
    return TRUE;
}

}  // namespace

// Carries reports between the server end of one opened device's pipe and its key, a thread for each direction.
class UsbBus::Cable {
public:
    Cable(const std::string& path, const Json& address)
        : _path(path),
          _pipe(CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 1 << 16, 1 << 16,
                                 0, nullptr)) {
        _key.Send(Json{{"call", "open_hid"}, {"args", address}}.dump() + '\n');
    }

    ~Cable() { Cut(); }

    // Once the module has opened its end.
    void Start() {
        _toKey = std::jthread([this] {
            char report[kReportSize];
            while (Move(ReadFile, report) && report[0] == 0 && _key.Send({report + 1, kReportSize - 1})) {}
            _key.Shutdown();
            _closed = true;
        });
        _fromKey = std::jthread([this] {
            char report[kReportSize] = {};
            while (_key.Receive(report + 1, kReportSize - 1) && Move(WriteFile, report)) {}
        });
    }

    void Cut() { DisconnectNamedPipe(_pipe.get()); }
    bool closed() const { return _closed; }
    const std::string& path() const { return _path; }

private:
    template <typename Operation>
    bool Move(Operation operation, char* report) {
        const UniqueKernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED overlapped{};
        overlapped.hEvent = done.get();
        DWORD count = 0;
        if (!operation(_pipe.get(), report, kReportSize, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        return GetOverlappedResult(_pipe.get(), &overlapped, &count, TRUE) && count == kReportSize;
    }

    std::string _path;
    UniqueKernelHandle _pipe;
    Connection _key;
    std::atomic<bool> _closed = false;
    std::jthread _toKey;
    std::jthread _fromKey;
};

UsbBus::UsbBus(HMODULE module, Outside& outside) : _world(outside.Call("identify")), _overrides(module) {
    StandInForEnumeration();
    StandInForDevices();
}

UsbBus::~UsbBus() = default;

void UsbBus::Plug(const std::string& key) {
    const std::scoped_lock lock(_mutex);
    _keysByPath[PathOf(key)] = key;
}

void UsbBus::Unplug(const std::string& key) {
    const std::scoped_lock lock(_mutex);
    _keysByPath.erase(PathOf(key));
    _cables.remove_if([&](const Cable& cable) { return cable.path() == PathOf(key); });
}

std::string UsbBus::PathOf(const std::string& key) const {
    return kPathPrefix + _world + '-' + key;
}

void UsbBus::StandInForEnumeration() {
    OVERRIDE_IMPORT(_overrides, SetupDiGetClassDevsW, [this](auto, auto...) {
        const std::scoped_lock lock(_mutex);
        _enumerated = {kKeyboardPath};
        for (const auto& [path, key] : _keysByPath) _enumerated.push_back(Widen(path, CP_UTF8));
        return this;
    });
    OVERRIDE_IMPORT(_overrides, SetupDiDestroyDeviceInfoList, [](auto, HDEVINFO) { return TRUE; });
    OVERRIDE_IMPORT(_overrides, SetupDiEnumDeviceInterfaces,
                    [this](auto, HDEVINFO, auto, auto, DWORD index, SP_DEVICE_INTERFACE_DATA* data) {
                        data->Reserved = index;
                        return index < _enumerated.size() ? TRUE : FailWith(ERROR_NO_MORE_ITEMS);
                    });
    OVERRIDE_IMPORT(
        _overrides, SetupDiGetDeviceInterfaceDetailW,
        [this](auto, HDEVINFO, SP_DEVICE_INTERFACE_DATA* data, auto* detail, DWORD size, DWORD* needed, auto) -> BOOL {
            const std::wstring& path = _enumerated.at(data->Reserved);
            const auto required = static_cast<DWORD>(sizeof(DWORD) + (path.size() + 1) * sizeof(wchar_t));
            if (needed != nullptr) *needed = required;
            if (size < required) return FailWith(ERROR_INSUFFICIENT_BUFFER);
            return detail->cbSize == 8 ? CopyText(path, detail->DevicePath) : FailWith(ERROR_INVALID_USER_BUFFER);
        });
}

void UsbBus::StandInForDevices() {
    // A device that is opened for a query needs no pipe; any handle will do.
    OVERRIDE_IMPORT(_overrides, CreateFileW, [this](auto real, LPCWSTR path, auto... rest) {
        if (!ToUtf8(path).starts_with(kPathPrefix)) return real(path, rest...);
        _queryingKeyboard = std::wstring_view(path) == kKeyboardPath;
        return CreateEventW(nullptr, FALSE, FALSE, nullptr);
    });
    OVERRIDE_IMPORT(_overrides, CreateFileA, [this](auto real, LPCSTR path, auto... rest) {
        const std::scoped_lock lock(_mutex);
        const auto key = _keysByPath.find(path);
        if (key == _keysByPath.end()) return real(path, rest...);

        _cables.remove_if(std::mem_fn(&Cable::closed));
        Cable& cable = _cables.emplace_back(path, Json{{"world", _world}, {"key", key->second}});
        HANDLE device = real(path, rest...);
        cable.Start();
        return device;
    });

    OVERRIDE_IMPORT(_overrides, HidD_GetAttributes, [](auto, HANDLE, HIDD_ATTRIBUTES* attributes) {
        *attributes = {attributes->Size, 0x20A0, 0x42B1, 0x0100};
        return attributes->Size == 12;
    });
    OVERRIDE_IMPORT(_overrides, HidD_GetPreparsedData, [this](auto, HANDLE, PHIDP_PREPARSED_DATA* data) {
        *data = reinterpret_cast<PHIDP_PREPARSED_DATA>(this);
        return TRUE;
    });
    OVERRIDE_IMPORT(_overrides, HidD_FreePreparsedData, [](auto, auto) { return TRUE; });
    OVERRIDE_IMPORT(_overrides, HidP_GetCaps, [this](auto, auto, HIDP_CAPS* caps) {
        caps->UsagePage = _queryingKeyboard ? 0x0001 : 0xF1D0;
        caps->Usage = _queryingKeyboard ? 6 : 1;
        return HIDP_STATUS_SUCCESS;
    });
    OVERRIDE_IMPORT(_overrides, HidD_GetManufacturerString,
                    [](auto, HANDLE, void* text, ULONG) { return CopyText(L"Contoso", text); });
    OVERRIDE_IMPORT(_overrides, HidD_GetProductString,
                    [](auto, HANDLE, void* text, ULONG) { return CopyText(L"Soft Key", text); });
    OVERRIDE_IMPORT(_overrides, HidD_GetSerialNumberString, [](auto, auto...) { return FALSE; });
}

}  // namespace rig
