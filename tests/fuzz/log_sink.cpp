// A log that is always on and keeps nothing. It still formats every line, so the sanitizers see the arguments.
#include "client/log/log.h"

#define DEFINE_LOG_FUNCTION(name)                 \
    bool name(const char* format, ...) noexcept { \
        va_list arguments;                        \
        va_start(arguments, format);              \
        FormatV(format, arguments);               \
        va_end(arguments);                        \
        return true;                              \
    }

DEFINE_LOG_FUNCTION(LogError)
DEFINE_LOG_FUNCTION(LogWarning)
DEFINE_LOG_FUNCTION(LogTrace)

bool IsLogLevelEnabled(char /*level*/) noexcept {
    return true;
}
