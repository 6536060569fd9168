#include "client/log/log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "client/log/event_log.h"
#include "client/registry.h"
#include "platform/unique_handle.h"

namespace {

constexpr size_t kSwitchSize = 16;
constexpr size_t kMaxPathLength = 511;

// Held across the settings, the file and the event, so that nothing below it may call a log function.
std::mutex g_LogMutex;

// The first character of a switch, '\0' for an empty one.
std::optional<char> ReadSwitch(const char* name) {
    const auto text = VNRegistry::ReadRegistryText(name, kSwitchSize);
    return text ? std::optional((*text)[0]) : std::nullopt;
}

bool IsOn(char first) {
    return first == '1' || first == 't' || first == 'T';
}

std::string_view EnabledLevels() {
    const char first = VNRegistry::ReadEitherRegistryText("LogLevel", "TraceOn", kSwitchSize).value_or("W")[0];
    if (IsOn(first)) return "EWIT";
    if (first == 'I' || first == 'i') return "EWI";
    if (first == 'W' || first == 'w') return "EW";
    return first == 'E' || first == 'e' ? "E" : "";
}

std::string GetLogTimestamp() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return Format("%04d-%02d-%02d_%02d.%02d.%02d.%03d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                  now.wSecond, now.wMilliseconds);
}

std::string GetLogFilePath(const std::string& timestamp) {
    std::string folder = VNRegistry::ReadRegistryText("TraceFilePath", 259).value_or("");
    if (!folder.ends_with('\\')) folder += '\\';
    const std::string base = VNRegistry::ReadRegistryText("LogFilenameBase", 1023).value_or("");
    const std::string extension = VNRegistry::ReadRegistryText("LogFilenameExtension", 1023).value_or("");
    return Format("%s%s_%.4s-%.2s-%.2s.%s", folder.c_str(), base.c_str(), &timestamp[0], &timestamp[5], &timestamp[8],
                  extension.c_str());
}

void Report(const std::string& message, uint32_t eventId, uint16_t category) {
    constexpr uint16_t kTypeOfSeverity[] = {EVENTLOG_WARNING_TYPE, EVENTLOG_INFORMATION_TYPE, EVENTLOG_WARNING_TYPE,
                                            EVENTLOG_ERROR_TYPE};
    ReportEventMessage(message.c_str(), kTypeOfSeverity[eventId >> 30], category, eventId);
}

void Mirror(char level, const std::string& message) {
    if (level == 'T' && !IsOn(ReadSwitch("WriteTraceToEventLog").value_or('0'))) return;
    if (!IsOn(ReadSwitch("WriteToEventLog").value_or('1'))) return;

    events::Event event = events::kInformationLine;
    if (level == 'E') event = events::kErrorLine;
    if (level == 'W') event = events::kWarningLine;
    Report(message, event.id, event.category);
}

PRINTF_FORMAT(2, 0) bool WriteLogLine(char level, const char* format, va_list arguments, bool mirror) {
    const std::string timestamp = GetLogTimestamp();
    const std::string path = GetLogFilePath(timestamp);
    UniqueHandle<FILE*, std::fclose> file(path.size() <= kMaxPathLength ? std::fopen(path.c_str(), "a+") : nullptr);
    if (!file) return false;

    std::string message;
    try {
        message = FormatV(format, arguments);
        const std::string line =
            Format("%s:%c: [TID:%lu] ", timestamp.c_str(), level, GetCurrentThreadId()) + message + '\n';
        if (std::fwrite(line.data(), line.size(), 1, file.get()) != 1 || std::fflush(file.get()) != 0) return false;
    } catch (const std::exception&) {
        std::fputs(":E: [ERROR] Log message failed\n", file.get());
        return false;
    }
    file.reset();

    if (mirror) Mirror(level, message);
    return true;
}

// The caller holds g_LogMutex.
PRINTF_FORMAT(2, 0) bool WriteIfEnabled(char level, const char* format, va_list arguments, bool mirror) noexcept {
    try {
        return !IsLogLevelEnabled(level) || WriteLogLine(level, format, arguments, mirror);
    } catch (...) {
        return false;
    }
}

}  // namespace

bool IsLogLevelEnabled(char level) noexcept {
    try {
        return EnabledLevels().find(level) != std::string_view::npos;
    } catch (...) {
        return false;
    }
}

// Only a variadic function itself can open its arguments, so the level functions share their body as a macro.
#define DEFINE_LOG_FUNCTION(name, level, mirror)                               \
    bool name(const char* format, ...) noexcept {                              \
        const std::scoped_lock lock(g_LogMutex);                               \
        va_list arguments;                                                     \
        va_start(arguments, format);                                           \
        const bool written = WriteIfEnabled(level, format, arguments, mirror); \
        va_end(arguments);                                                     \
        return written;                                                        \
    }

DEFINE_LOG_FUNCTION(LogError, 'E', true)
DEFINE_LOG_FUNCTION(LogWarning, 'W', true)
DEFINE_LOG_FUNCTION(LogInfo, 'I', true)
DEFINE_LOG_FUNCTION(LogTrace, 'T', true)
DEFINE_LOG_FUNCTION(LogTraceUnderLoaderLock, 'T', false)

bool LogEvent(uint32_t eventId, uint16_t category, const char* format, ...) noexcept {
    const std::scoped_lock lock(g_LogMutex);
    va_list arguments;
    va_start(arguments, format);
    const bool written = WriteIfEnabled('W', format, arguments, false);
    try {
        Report(FormatV(format, arguments), eventId, category);
    } catch (...) {
        // Without a text there is no event to report.
    }
    va_end(arguments);
    return written;
}
