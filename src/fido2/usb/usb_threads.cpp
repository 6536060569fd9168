#include "fido2/usb/usb_threads.h"

#include "client/log/guard.h"
#include "platform/text.h"

void SetCurrentThreadName(std::string_view name) noexcept {
    const HRESULT hr = GuardCom([&] { return DescribeCurrentThread(DupWideFromNarrow(name).c_str()); });
    if (FAILED(hr)) {
        LogWarning("Failed to set thread name '%.*s': HRESULT 0x%08X", static_cast<int>(name.size()), name.data(),
                   static_cast<unsigned>(hr));
    }
}

bool JoinWithWarning(Thread& thread, std::chrono::seconds patience, const char* description) noexcept {
    const bool in_time = thread.EndsWithin(patience);
    if (!in_time) {
        LOG_WARNING("%s has not ended after %d s, still waiting", description, static_cast<int>(patience.count()));
    }
    thread.Join();
    return in_time;
}
