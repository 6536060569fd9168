#include "fido2/usb/hid_device.h"

#include <setupapi.h>

extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <optional>

#include "client/log/log.h"
#include "platform/text.h"
#include "platform/unique_handle.h"

namespace {

constexpr DWORD kReportTimeoutMs = 1000;

// On the wire a report follows its report id, which is 0 for a FIDO device.
using NumberedReport = std::array<uint8_t, 1 + kHidReportSize>;

std::optional<std::wstring> InterfacePath(HDEVINFO devices, SP_DEVICE_INTERFACE_DATA& data) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(devices, &data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return std::nullopt;

    Bytes buffer(size + sizeof(wchar_t));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof *detail;
    if (!SetupDiGetDeviceInterfaceDetailW(devices, &data, detail, size, nullptr, nullptr)) return std::nullopt;
    return static_cast<const wchar_t*>(detail->DevicePath);
}

std::wstring DeviceString(decltype(&HidD_GetProductString) query, HANDLE device) {
    constexpr ULONG kBufferSize = 512;
    wchar_t text[kBufferSize / sizeof(wchar_t) + 1] = {};  // the device need not terminate it
    return query(device, text, kBufferSize) ? text : L"";
}

std::optional<HidDeviceInfo> Describe(const std::wstring& path) {
    // Without any access right, which is enough for a query and disturbs nobody.
    const UniqueKernelHandle device(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    UniqueHandle<PHIDP_PREPARSED_DATA, HidD_FreePreparsedData> preparsed;
    HIDP_CAPS caps{};
    if (!device || !HidD_GetAttributes(device.get(), &attributes) ||
        !HidD_GetPreparsedData(device.get(), preparsed.put()) ||
        HidP_GetCaps(preparsed.get(), &caps) != HIDP_STATUS_SUCCESS) {
        return std::nullopt;
    }
    return HidDeviceInfo{
        .path = ToUtf8(path),
        .vendor_id = attributes.VendorID,
        .product_id = attributes.ProductID,
        .serial_number = DeviceString(HidD_GetSerialNumberString, device.get()),
        .release_number = attributes.VersionNumber,
        .manufacturer_string = DeviceString(HidD_GetManufacturerString, device.get()),
        .product_string = DeviceString(HidD_GetProductString, device.get()),
        .usage_page = caps.UsagePage,
        .usage = caps.Usage,
    };
}

// `start` is ReadFile or WriteFile. Gives the number of bytes moved, 0 on failure.
template <typename Start>
DWORD Transfer(Start start, HANDLE device, NumberedReport& buffer) {
    const UniqueKernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) return 0;
    OVERLAPPED operation{};
    operation.hEvent = done.get();

    DWORD count = 0;
    if (start(device, buffer.data(), static_cast<DWORD>(buffer.size()), &count, &operation)) return count;
    if (GetLastError() != ERROR_IO_PENDING) return 0;
    if (WaitForSingleObject(done.get(), kReportTimeoutMs) == WAIT_OBJECT_0) {
        return GetOverlappedResult(device, &operation, &count, FALSE) ? count : 0;
    }

    // The driver owns the buffer and the OVERLAPPED until the cancelled operation has completed.
    CancelIoEx(device, &operation);
    GetOverlappedResult(device, &operation, &count, TRUE);
    return 0;
}

}  // namespace

std::vector<HidDeviceInfo> EnumerateHidDevices() {
    GUID hid_class;
    HidD_GetHidGuid(&hid_class);
    const UniqueHandle<HDEVINFO, SetupDiDestroyDeviceInfoList> devices(
        SetupDiGetClassDevsW(&hid_class, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!devices) {
        LOG_ERROR("SetupDiGetClassDevs failed: %lu", GetLastError());
        return {};
    }

    std::vector<HidDeviceInfo> found;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(devices.get(), nullptr, &hid_class, index, &data); ++index) {
        const auto path = InterfacePath(devices.get(), data);
        if (auto info = path ? Describe(*path) : std::nullopt) found.push_back(std::move(*info));
    }
    return found;
}

bool WriteHidReport(HANDLE device, const HidReport& report) {
    NumberedReport buffer{};
    std::ranges::copy(report, buffer.begin() + 1);
    return Transfer(WriteFile, device, buffer) > 0;
}

bool ReadHidReport(HANDLE device, HidReport& report) {
    NumberedReport buffer{};
    if (Transfer(ReadFile, device, buffer) <= 1) return false;
    std::copy(buffer.begin() + 1, buffer.end(), report.begin());
    return true;
}
