// The one guard that keeps exceptions inside the module: around every COM method, export, dialog and thread.
#pragma once

#include <windows.h>

#include "client/log/log.h"

// For a catch block: the text of the exception in flight, valid until the block ends.
const char* CaughtExceptionText() noexcept;

// For a catch block: logs the exception in flight, and gives the HRESULT that stands for it.
HRESULT LogCaughtException(const char* function, int line) noexcept;

template <typename Result, typename Body>
Result Guard(Result onException, Body body, const char* function = __builtin_FUNCTION(),
             int line = __builtin_LINE()) noexcept {
    try {
        return body();
    } catch (...) {
        LogCaughtException(function, line);
        return onException;
    }
}

template <typename Body>
HRESULT GuardCom(Body body, const char* function = __builtin_FUNCTION(), int line = __builtin_LINE()) noexcept {
    try {
        return body();
    } catch (...) {
        return LogCaughtException(function, line);
    }
}
