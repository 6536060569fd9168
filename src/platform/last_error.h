// GetLastError as an HRESULT.
#pragma once

#include <windows.h>

// For use after a call that failed. Never a success code, even when that call set no error.
inline HRESULT LastErrorAsFailure() {
    const auto error = static_cast<LONG>(GetLastError());
    return error > 0 ? HRESULT_FROM_WIN32(static_cast<DWORD>(error)) : E_FAIL;
}
