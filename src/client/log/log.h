// The trace log, and the macros through which the whole module writes to it. Free of Windows headers.
#pragma once

#include <string_view>

#include "client/log/events.h"
#include "platform/format.h"

// What a line shows where a secret would stand.
inline constexpr char kHiddenValue[] = "********";

// Each writes one line if its level is on, and mirrors it to the event log as the settings say. False only when a
// wanted line did not reach the file.
PRINTF_FORMAT(1, 2) bool LogError(const char* format, ...) noexcept;
PRINTF_FORMAT(1, 2) bool LogWarning(const char* format, ...) noexcept;
PRINTF_FORMAT(1, 2) bool LogInfo(const char* format, ...) noexcept;
PRINTF_FORMAT(1, 2) bool LogTrace(const char* format, ...) noexcept;

// Writes a warning line, and reports the event whatever the settings say.
PRINTF_FORMAT(3, 4) bool LogEvent(uint32_t eventId, uint16_t category, const char* format, ...) noexcept;

// LogTrace for DllMain. It never mirrors: the event log loads DLLs and waits for RPC, which the loader lock forbids.
PRINTF_FORMAT(1, 2) bool LogTraceUnderLoaderLock(const char* format, ...) noexcept;

// `level` is 'E', 'W', 'I' or 'T'.
bool IsLogLevelEnabled(char level) noexcept;

// "Class::Method" out of the compiler's text for a function's signature.
constexpr std::string_view OperationName(std::string_view signature) {
    std::string_view name = signature.substr(0, signature.find('('));
    for (const std::string_view before : {" ", "*", "&", "{anonymous}::"}) {
        if (const size_t at = name.rfind(before); at != std::string_view::npos) name.remove_prefix(at + before.size());
    }
    return name;
}

// A line is signed by the function that writes it. In a function or a class that is only a step of some operation,
// LOG_AS signs with that operation's name instead.
inline constexpr std::string_view kLogName;
#define LOG_AS(name) static constexpr std::string_view kLogName = name
#define LOG_NAME (kLogName.empty() ? OperationName(__PRETTY_FUNCTION__) : kLogName)

// Calls a log function with "Class::Method[line]: " before the format.
#define LOG_SIGNED(function, name, line, format, ...) \
    function("%.*s[%d]: " format, static_cast<int>((name).size()), (name).data(), line __VA_OPT__(, ) __VA_ARGS__)

#define LOG_HERE(function, ...)                                  \
    do {                                                         \
        constexpr std::string_view kSignature = LOG_NAME;        \
        LOG_SIGNED(function, kSignature, __LINE__, __VA_ARGS__); \
    } while (false)

#define LOG_ERROR(...) LOG_HERE(LogError, __VA_ARGS__)
#define LOG_WARNING(...) LOG_HERE(LogWarning, __VA_ARGS__)
#define LOG_INFO(...) LOG_HERE(LogInfo, __VA_ARGS__)
#define LOG_TRACE(...) LOG_HERE(LogTrace, __VA_ARGS__)

#define LOG_EVENT_CALL(...) LogEvent(raised.id, raised.category, __VA_ARGS__)
#define LOG_EVENT(event, ...)                  \
    do {                                       \
        const events::Event raised = event;    \
        LOG_HERE(LOG_EVENT_CALL, __VA_ARGS__); \
    } while (false)

// Traces START now and END when the function is left, by whichever way.
class TraceScope {
public:
    TraceScope(std::string_view name, int line) noexcept : _name(name), _line(line) {
        LOG_SIGNED(LogTrace, _name, _line, "START");
    }
    TraceScope(const TraceScope&) = delete;
    ~TraceScope() { LOG_SIGNED(LogTrace, _name, _line, "END"); }

private:
    std::string_view _name;
    int _line;
};
#define LOG_SCOPE() const TraceScope traceScope(LOG_NAME, __LINE__)
