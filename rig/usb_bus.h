// The machine's HID devices: a keyboard, and those of the outside world's keys that are plugged in.
//
// Only enumeration is replaced. An opened key is a real message-mode pipe, so overlapped reads, their time-outs and
// their cancellation are Windows' own.
#pragma once

#include <list>
#include <map>
#include <mutex>

#include "rig/import_overrides.h"
#include "rig/outside.h"

namespace rig {

class UsbBus {
public:
    UsbBus(HMODULE module, Outside& outside);
    ~UsbBus();

    void Plug(const std::string& key);
    void Unplug(const std::string& key);

private:
    class Cable;

    void StandInForEnumeration();
    void StandInForDevices();
    std::string PathOf(const std::string& key) const;

    const std::string _world;
    std::mutex _mutex;
    std::map<std::string, std::string> _keysByPath;
    std::list<Cable> _cables;

    // Only the module's discovery thread uses these two.
    std::vector<std::wstring> _enumerated;
    bool _queryingKeyboard = false;

    ImportOverrides _overrides;
};

}  // namespace rig
