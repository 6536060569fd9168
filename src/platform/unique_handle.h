// One owner template for everything that Windows hands out and wants back.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <utility>

// `Close` is any callable that takes the handle. Null, and INVALID_HANDLE_VALUE for a HANDLE, mean "none".
template <typename Handle, auto Close>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : _handle(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : _handle(other.release()) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }

    explicit operator bool() const {
        if constexpr (std::is_same_v<Handle, HANDLE>) {
            if (_handle == INVALID_HANDLE_VALUE) return false;
        }
        return _handle != Handle{};
    }

    Handle get() const { return _handle; }
    Handle operator->() const { return _handle; }
    Handle release() { return std::exchange(_handle, Handle{}); }

    void reset(Handle handle = Handle{}) {
        if (*this) Close(_handle);
        _handle = handle;
    }

    // For an out-parameter: lets go of what is held and gives the place to write to.
    Handle* put() {
        reset();
        return &_handle;
    }

private:
    Handle _handle{};
};

using UniqueKernelHandle = UniqueHandle<HANDLE, CloseHandle>;
using UniqueRegKey = UniqueHandle<HKEY, RegCloseKey>;

template <typename T>
using UniqueLocal = UniqueHandle<T*, LocalFree>;

template <typename T>
using UniqueCoTaskMem = UniqueHandle<T*, CoTaskMemFree>;
using UniqueCoString = UniqueCoTaskMem<wchar_t>;
