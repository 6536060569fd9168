// An Application event log that keeps what is reported to it, which Wine's does not.
#pragma once

#include <mutex>
#include <string>

#include "rig/import_overrides.h"

namespace rig {

struct Event {
    DWORD id;
    WORD type;
    WORD category;
    std::string text;
};

class EventLog {
public:
    explicit EventLog(HMODULE module) : _overrides(module) {
        OVERRIDE_IMPORT(
            _overrides, ReportEventA,
            [this](auto, HANDLE, WORD type, WORD category, DWORD id, PSID, WORD, DWORD, LPCSTR* texts, void*) {
                const std::scoped_lock lock(_mutex);
                _events.push_back({id, type, category, texts[0]});
                return TRUE;
            });
    }

    // What was reported since the last call.
    std::vector<Event> Take() {
        const std::scoped_lock lock(_mutex);
        return std::exchange(_events, {});
    }

    // The ids among them that are no mere copies of log lines.
    std::vector<DWORD> TakeIds() {
        std::vector<DWORD> ids;
        for (const Event& event : Take()) {
            if (event.category != 0) ids.push_back(event.id);
        }
        return ids;
    }

private:
    std::mutex _mutex;
    std::vector<Event> _events;
    ImportOverrides _overrides;
};

}  // namespace rig
