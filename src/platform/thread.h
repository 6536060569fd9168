// A thread that can be waited for with a time limit, which std::thread cannot.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

#include "platform/unique_handle.h"

// The owner must join the thread. The destructor only lets go of it, because it may run under the loader lock.
class Thread {
public:
    Thread() = default;

    // `body` must not throw. Throws std::system_error when the thread cannot be started.
    explicit Thread(std::function<void()> body);

    bool joinable() const { return static_cast<bool>(_handle); }

    // True when the thread has ended within `limit`; it then runs none of the module's code any more.
    bool EndsWithin(std::chrono::milliseconds limit) const;

    void Join();

private:
    UniqueKernelHandle _handle;
};

// SetThreadDescription for the calling thread; E_NOTIMPL on a Windows that predates it.
HRESULT DescribeCurrentThread(const wchar_t* description);
