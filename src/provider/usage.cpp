#include "provider/usage.h"

#include "client/log/log.h"

namespace {

constexpr struct {
    DWORD flag;
    const char* name;
} kUsageFlags[] = {
    {CREDUIWIN_GENERIC, "CREDUIWIN_GENERIC"},
    {CREDUIWIN_CHECKBOX, "CREDUIWIN_CHECKBOX"},
    {CREDUIWIN_AUTHPACKAGE_ONLY, "CREDUIWIN_AUTHPACKAGE_ONLY"},
    {CREDUIWIN_IN_CRED_ONLY, "CREDUIWIN_IN_CRED_ONLY"},
    {CREDUIWIN_ENUMERATE_ADMINS, "CREDUIWIN_ENUMERATE_ADMINS"},
    {CREDUIWIN_ENUMERATE_CURRENT_USER, "CREDUIWIN_ENUMERATE_CURRENT_USER"},
    {CREDUIWIN_PACK_32_WOW, "CREDUIWIN_PACK_32_WOW"},
    {CREDUIWIN_SECURE_PROMPT, "CREDUIWIN_SECURE_PROMPT"},
    {CREDUIWIN_PREPROMPTING, "CREDUIWIN_PREPROMPTING"},
    {CREDUIWIN_USE_V2, "CREDUIWIN_USE_V2"},
    {CREDUIWIN_IGNORE_CLOUDAUTHORITY_NAME, "CREDUIWIN_IGNORE_CLOUDAUTHORITY_NAME"},
    {CREDUIWIN_DOWNLEVEL_HELLO_AS_SMART_CARD, "CREDUIWIN_DOWNLEVEL_HELLO_AS_SMART_CARD"},
};

}  // namespace

const char* ScenarioName(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus) noexcept {
    constexpr const char* kNames[] = {"CPUS_LOGON", "CPUS_UNLOCK_WORKSTATION", "CPUS_CHANGE_PASSWORD", "CPUS_CREDUI"};
    return IsSupportedScenario(cpus) ? kNames[cpus - CPUS_LOGON] : "(unsupported)";
}

void DisplayUsageFlag(DWORD flags) noexcept {
    LOG_AS("VeltraneIdProvider::DisplayUsageFlag");
    LOG_TRACE("Usage Flags: 0x%08x (%d).", static_cast<unsigned>(flags), static_cast<int>(flags));
    if (flags == 0) LOG_TRACE("No flag set");
    for (const auto& [flag, name] : kUsageFlags) {
        if ((flags & flag) != 0) LOG_TRACE("%s", name);
        flags &= ~flag;
    }
    if (flags != 0) LOG_TRACE("Unknown flags: 0x%08x", static_cast<unsigned>(flags));
}
