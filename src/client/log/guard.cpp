#include "client/log/guard.h"

#include <new>

const char* CaughtExceptionText() noexcept {
    try {
        throw;
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown exception";
    }
}

HRESULT LogCaughtException(const char* function, int line) noexcept {
    LogError("%s[%d]: Exception: %s", function, line, CaughtExceptionText());
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
