#include "provider/filter.h"

#include <algorithm>
#include <span>

#include "client/log/guard.h"
#include "client/registry.h"
#include "provider/usage.h"

namespace {

constexpr std::string_view kOperation = "VeltraneIdProviderFilter::Filter";

struct FilterPolicy {
    bool onlySecureWindowsLogin;
    bool allowUserToChangePassword;
    bool allowSingleFactorTestMode;
    bool allowPiv;
    std::vector<GUID> whitelist;
};

// Only the opposite digit in the first byte overturns the default.
bool ReadSwitch(const char* name, bool defaultValue, const char* logName) {
    LOG_AS(kOperation);
    const std::string text = VNRegistry::ReadRegistryValueOfAnyType(name, 15).value_or("");
    const bool value = defaultValue ? !text.starts_with('0') : text.starts_with('1');
    LOG_TRACE("%s = %s.", logName, BoolText(value));
    return value;
}

FilterPolicy ReadPolicy() {
    LOG_AS(kOperation);
    FilterPolicy policy{
        .onlySecureWindowsLogin = ReadSwitch("OnlySecureWindowsLogin", true, "b_only_secure_windows_login"),
        .allowUserToChangePassword = ReadSwitch("AllowUserToChangePassword", true, "b_allow_user_to_change_password"),
        .allowSingleFactorTestMode = ReadSwitch("AllowSingleFactorTestMode", false, "b_allow_single_factor_mode"),
        .allowPiv = ReadSwitch("AllowPIV", false, "b_allow_piv"),
        .whitelist = {},
    };
    if (policy.allowSingleFactorTestMode) {
        LogWarning(
            "WARNING!!! AllowSingleFactorTestMode is set to true in registry. This allows single factor and two factor "
            "in production. USE FOR TEST MODE ONLY. FOR PRODUCTION REMOVE THIS REGISTRY KEY OR SET TO 0");
    }
    policy.whitelist = VNRegistry::ReadCredProvWhiteListAsGuids();
    if (!policy.whitelist.empty()) {
        LOG_TRACE("Loaded %d whitelisted credential provider GUIDs", static_cast<int>(policy.whitelist.size()));
    }
    return policy;
}

bool IsStrict(const FilterPolicy& policy, CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus) {
    if (cpus == CPUS_CREDUI) return !policy.onlySecureWindowsLogin;
    if (cpus == CPUS_CHANGE_PASSWORD) return !policy.allowUserToChangePassword;
    return true;
}

// The whitelist cannot let in Windows' own two providers; each has a switch of its own.
bool IsAllowedStrictly(const FilterPolicy& policy, const GUID& provider, int index) {
    LOG_AS(kOperation);
    if (provider == CLSID_PasswordCredentialProvider) return policy.allowSingleFactorTestMode;
    if (provider == CLSID_CVeltraneIdCredentialProvider) return true;
    if (provider == CLSID_SmartcardCredentialProvider) return policy.allowPiv;
    if (std::ranges::count(policy.whitelist, provider) > 0) return true;
    LOG_TRACE("Provider not whitelisted, leaving default state. rgbAllow[%d]=%s", index, BoolText(false));
    return false;
}

void ApplyStrictMatrix(const FilterPolicy& policy, std::span<const GUID> providers, BOOL* allow) {
    LOG_AS(kOperation);
    const auto count = static_cast<int>(providers.size());
    for (int i = 0; i < count; ++i) allow[i] = IsAllowedStrictly(policy, providers[i], i);
    LOG_TRACE("Final credential provider allow matrix follows.");
    for (int i = 0; i < count; ++i) LOG_TRACE("rgbAllow[%d] = %s", i, BoolText(allow[i]));
}

}  // namespace

HRESULT VeltraneIdProviderFilter::QueryInterface(REFIID riid, void** ppv) {
    return QueryAmong<ICredentialProviderFilter>(riid, ppv);
}

HRESULT VeltraneIdProviderFilter::Filter(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, DWORD flags, GUID* providers,
                                         BOOL* allow, DWORD count) {
    LOG_TRACE("cpus: %s flags: 0x%08x.", ScenarioName(cpus), static_cast<unsigned>(flags));
    DisplayUsageFlag(flags);
    const auto policy = Guard<std::optional<FilterPolicy>>(std::nullopt, ReadPolicy);
    if (!IsSupportedScenario(cpus)) {
        LOG_TRACE("NO FILTER.");
        LOG_TRACE("END: E_INVALIDARG");
        return E_INVALIDARG;
    }

    if (policy && IsStrict(*policy, cpus)) {
        ApplyStrictMatrix(*policy, {providers, count}, allow);
        return S_OK;
    }
    for (DWORD i = 0; i < count; ++i) {
        const bool own = providers[i] == CLSID_CVeltraneIdCredentialProvider;
        if (!policy) {
            allow[i] = own && IsLogonOrUnlock(cpus);  // only what every policy would allow
        } else if (own) {
            allow[i] = FALSE;
        }
    }
    return S_OK;
}

HRESULT VeltraneIdProviderFilter::UpdateRemoteCredential(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* /*in*/,
                                                         CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* /*out*/) {
    return E_NOTIMPL;
}
