#include "client/log/event_log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "client/log/events.h"
#include "platform/format.h"
#include "platform/known_folders.h"
#include "platform/unique_handle.h"

namespace {

constexpr char kSourceName[] = "VeltraneID ZLG";
constexpr char kSourceKey[] = R"(SYSTEM\CurrentControlSet\Services\EventLog\Application\VeltraneID ZLG)";
constexpr DWORD kRetryIntervalMs = 60000;

std::mutex& GetEventSourceLock() {
    static std::mutex lock;
    return lock;
}

PRINTF_FORMAT(1, 2) void WriteEventSourceRegistrationLog(const char* format, ...) {
    const auto folder = ProductDataFolder();
    if (!folder) return;
    const std::wstring path = *folder + L"\\EventSourceRegistration.log";
    if (path.size() >= MAX_PATH) return;
    CreateDirectoryW(folder->c_str(), nullptr);
    const UniqueHandle<FILE*, std::fclose> file(_wfopen(path.c_str(), L"a"));
    if (!file) return;

    SYSTEMTIME now;
    GetLocalTime(&now);
    std::fprintf(file.get(), "%04u-%02u-%02u %02u:%02u:%02u.%03u [PID:%lu TID:%lu] ", now.wYear, now.wMonth, now.wDay,
                 now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, GetCurrentProcessId(), GetCurrentThreadId());
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file.get(), format, arguments);
    va_end(arguments);
    std::fputc('\n', file.get());
}

std::optional<std::string> OwnModulePath() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            kSourceName, &module)) {
        WriteEventSourceRegistrationLog("GetModuleHandleExA failed: gle=%lu", GetLastError());
        return std::nullopt;
    }
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        WriteEventSourceRegistrationLog("GetModuleFileNameA failed: gle=%lu len=%lu", GetLastError(), length);
        return std::nullopt;
    }
    return std::string(path, length);
}

bool SetValue(HKEY key, const char* name, DWORD type, const void* data, size_t size) {
    const LSTATUS status = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
    if (status != ERROR_SUCCESS) WriteEventSourceRegistrationLog("RegSetValueExA(%s) failed: rc=%ld", name, status);
    return status == ERROR_SUCCESS;
}

bool RegisterSource() {
    UniqueRegKey key;
    DWORD disposition = 0;
    const LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_SET_VALUE, nullptr, key.put(), &disposition);
    if (status != ERROR_SUCCESS) {
        WriteEventSourceRegistrationLog(
            "RegCreateKeyExA(HKLM\\%s) failed: rc=%ld. Typical cause: caller lacks write access to HKLM. "
            "Run RegisterVeltraneIDEventSource.ps1 as Administrator.",
            kSourceKey, status);
        return false;
    }

    const auto path = OwnModulePath();
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    const DWORD categoryCount = events::kConnectivity;
    const bool complete = path &&
                          SetValue(key.get(), "EventMessageFile", REG_EXPAND_SZ, path->c_str(), path->size() + 1) &&
                          SetValue(key.get(), "CategoryMessageFile", REG_EXPAND_SZ, path->c_str(), path->size() + 1) &&
                          SetValue(key.get(), "TypesSupported", REG_DWORD, &types, sizeof types) &&
                          SetValue(key.get(), "CategoryCount", REG_DWORD, &categoryCount, sizeof categoryCount);
    if (complete && disposition == REG_CREATED_NEW_KEY) {
        WriteEventSourceRegistrationLog(
            "Event source '%s' registered successfully (new key) with EventMessageFile='%s'.", kSourceName,
            path->c_str());
    }
    return complete;
}

// A host that runs as an ordinary user cannot write the key, so failed attempts are kept a minute apart.
void EnsureEventSourceRegistered() {
    static bool registered = false;
    static std::optional<DWORD> lastAttempt;

    const std::scoped_lock lock(GetEventSourceLock());
    const DWORD now = GetTickCount();
    if (registered || (lastAttempt && now - *lastAttempt < kRetryIntervalMs)) return;
    lastAttempt = now;
    registered = RegisterSource();
}

void Report(const char* text, uint16_t type, uint16_t category, DWORD eventId) {
    const UniqueHandle<HANDLE, DeregisterEventSource> source(RegisterEventSourceA(nullptr, kSourceName));
    if (!source) {
        WriteEventSourceRegistrationLog("RegisterEventSourceA failed: gle=%lu", GetLastError());
    } else if (!ReportEventA(source.get(), type, category, eventId, nullptr, 1, 0, &text, nullptr)) {
        WriteEventSourceRegistrationLog("ReportEventA failed: gle=%lu event_id=%lu", GetLastError(), eventId);
    }
}

}  // namespace

void ReportEventMessage(const char* text, uint16_t type, uint16_t category, uint32_t eventId) noexcept {
    static thread_local bool reporting = false;
    if (std::exchange(reporting, true)) return;
    try {
        EnsureEventSourceRegistered();
        Report(text, type, category, eventId);
    } catch (...) {
        // Out of memory, and no place left to say so.
    }
    reporting = false;
}
