// Windows' HID devices: which are present, and one report in or out.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "fido2/usb/ctaphid.h"

struct HidDeviceInfo {
    std::string path;  // UTF-8
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    std::wstring serial_number;
    uint16_t release_number = 0;
    std::wstring manufacturer_string;
    std::wstring product_string;
    uint16_t usage_page = 0;
    uint16_t usage = 0;

    bool IsSecurityKey() const { return usage_page == 0xF1D0 && usage == 1 && !path.empty(); }
};

// Every HID interface that can be queried, also those that another program holds open.
std::vector<HidDeviceInfo> EnumerateHidDevices();

// `device` is open for overlapped I/O. Both give up after a second, and leave no operation pending.
bool WriteHidReport(HANDLE device, const HidReport& report);
bool ReadHidReport(HANDLE device, HidReport& report);
