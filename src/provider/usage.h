// The host's usage scenarios and flags, as the provider and the filter see and log them.
#pragma once

#include "platform/credential_provider.h"

// Logon, unlock, password change and CredUI.
constexpr bool IsSupportedScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus) {
    return cpus >= CPUS_LOGON && cpus <= CPUS_CREDUI;
}

constexpr bool IsLogonOrUnlock(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus) {
    return cpus == CPUS_LOGON || cpus == CPUS_UNLOCK_WORKSTATION;
}

const char* ScenarioName(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus) noexcept;

// One trace line for each CREDUIWIN flag that is set.
void DisplayUsageFlag(DWORD flags) noexcept;
