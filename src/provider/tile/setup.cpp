// A tile's set-up: what kind it is, which machine it is on, and whether its user may do without a second factor.
#include <windows.h>

#include <lm.h>

#include "client/configuration.h"
#include "client/log/guard.h"
#include "client/server/responses.h"
#include "client/util.h"
#include "platform/text.h"
#include "provider/tile/credential.h"
#include "provider/tile/logon_status.h"
#include "provider/tile/user_lookup.h"

namespace {

constexpr std::string_view kOperation = "VeltraneIdCredential::Initialize";
constexpr size_t kMaxJoinNameLength = 49;
constexpr size_t kMaxDomainLength = 63;

SfaFallbackOption ReadFallbackOption() {
    LOG_AS(kOperation);
    int32_t option = LeadingInteger(VNRegistry::ReadRegistryText("SFAFallbackOption").value_or(""));
    if (option < SFA_FALLBACK_OPTION_NONE || option > SFA_FALLBACK_OPTION_VN_USER_NO_2FA_DEVICES) {
        option = SFA_FALLBACK_OPTION_NONE;
    }
    LOG_TRACE(
        "SFAFallBackOption: %d. (0=SFA_FALLBACK_OPTION_NONE,  1=SFA_FALLBACK_OPTION_NO_VN_USER,  "
        "2=SFA_FALLBACK_OPTION_VN_USER_NO_2FA_DEVICES )",
        option);
    return static_cast<SfaFallbackOption>(option);
}

std::optional<std::wstring> CopyOf(const UniqueCoString& text) {
    return text ? std::optional<std::wstring>(text.get()) : std::nullopt;
}

}  // namespace

HRESULT VeltraneIdCredential::Initialize(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus,
                                         const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* descriptors,
                                         const FIELD_STATE_PAIR* statePairs, ICredentialProviderUser* user,
                                         DWORD credUiFlags) {
    LOG_TRACE("START cpus: %d dwUsage: 0x%08x (%d).", cpus, static_cast<unsigned>(credUiFlags),
              static_cast<int>(credUiFlags));
    _cpus = cpus;
    _dwCredUiFlags = credUiFlags;
    _fIsOtherUser = user == nullptr || cpus == CPUS_CREDUI;
    _fIsLocalUser = cpus != CPUS_CREDUI;
    for (DWORD field = 0; field < SFI_NUM_FIELDS; ++field) {
        _rgFieldStatePairs[field] = statePairs[field];
        _rgCredProvFieldDescriptors[field] = descriptors[field];
        _rgCredProvFieldDescriptors[field].pszLabel = nullptr;
    }

    const HRESULT hr = GuardCom([&] {
        _bForceLocalAuth = VNRegistry::ReadRegistryBool("ForceLocalAuth", true);
        ReadMachineIdentity();
        const bool reachable = VNUtil::IsMfaServerReachable();
        SetFieldTexts(reachable);
        DiscoverPasswordReset();
        _fAllowSFAFallbackOption = ReadFallbackOption();
        if (user == nullptr) return S_OK;  // who it is comes out only at sign-in

        if (const HRESULT adopted = AdoptUser(*user); FAILED(adopted)) return adopted;
        _fAllowFallback = FallbackForOwnUser(LookUpOwnUser(reachable, kOperation));
        return S_OK;
    });
    if (FAILED(hr)) LOG_ERROR("Bad return code HRESULT: %d. I must exist..", static_cast<int>(hr));
    return hr;
}

void VeltraneIdCredential::ReadMachineIdentity() {
    UniqueHandle<wchar_t*, NetApiBufferFree> joinName;
    NETSETUP_JOIN_STATUS joinStatus = NetSetupUnknownStatus;
    if (NetGetJoinInformation(nullptr, joinName.put(), &joinStatus) == NERR_Success) {
        _szDomain = ViewOf(joinName.get()).substr(0, kMaxJoinNameLength);
        _dwJoinStatus = joinStatus;
    }
    _szComputerName = VNUtil::GetLocalComputerName().value_or(L"");

    if (_dwJoinStatus == NetSetupDomainName && _fIsOtherUser) {
        // One that is too long is ignored: cut to size, it could name another domain.
        const std::wstring preferred = Widen(VNRegistry::ReadRegistryText("DefaultDomain").value_or(""), CP_ACP);
        if (!preferred.empty() && preferred.size() <= kMaxDomainLength) _szDomain = preferred;
    }
}

void VeltraneIdCredential::SetFieldTexts(bool reachable) {
    for (DWORD field = 0; field < SFI_NUM_FIELDS; ++field) {
        if (g_TileFieldTexts[field] != nullptr) _rgFieldStrings[field].emplace(g_TileFieldTexts[field]);
    }

    std::wstring title = _fIsOtherUser ? L"Sign in to: " + (_szDomain == L"." ? _szComputerName : _szDomain) : L"";
    if (!reachable) title += L" (Offline)";
    _rgFieldStrings[SFI_LOGIN_TITLE].emplace(title);
    _rgFieldStrings[SFI_LOGON_STATUS].emplace(GetLogonStatusText(reachable));
}

HRESULT VeltraneIdCredential::AdoptUser(ICredentialProviderUser& user) {
    UniqueCoString text;
    if (const HRESULT hr = user.GetStringValue(PKEY_Identity_QualifiedUserName, text.put()); FAILED(hr)) return hr;
    _pszQualifiedUserName = CopyOf(text);
    if (_cpus == CPUS_CHANGE_PASSWORD || _cpus == CPUS_CREDUI) _rgFieldStrings[SFI_UU].emplace(ViewOf(text.get()));

    if (const HRESULT hr = user.GetSid(text.put()); FAILED(hr)) return hr;
    _pszUserSid = CopyOf(text);

    if (const HRESULT hr = user.GetStringValue(PKEY_Identity_UserName, text.put()); FAILED(hr)) return hr;
    if (text) _pszUserName = text.get();
    return S_OK;
}

UserLookup VeltraneIdCredential::LookUpOwnUser(bool reachable, std::string_view operation) const {
    LOG_SIGNED(
        LogTrace, operation, __LINE__, "%s",
        reachable ? "Calling FindUser()" : "Already offline, skipping FindUser() call. Checking offline options.");
    return reachable ? LookUpUser(ExtractUserName(_pszUserName), operation) : UserLookup{};
}

auto VeltraneIdCredential::FallbackForOwnUser(const UserLookup& lookup) const -> Fallback {
    switch (lookup.outcome) {
        case UserLookup::Outcome::answered:
            return CheckForFallbackFromByPassMfa(lookup);
        case UserLookup::Outcome::unreachable:
            return ConfigurationManager::GetOfflineOption() == OFFLINE_OPTION_1FA ? Fallback::offlineOption
                                                                                  : Fallback::none;
        case UserLookup::Outcome::localFailure:
            break;
    }
    return Fallback::none;
}

auto VeltraneIdCredential::CheckForFallbackFromByPassMfa(const UserLookup& lookup) const -> Fallback {
    if (!lookup.bypassMfa) {
        return CheckForFallbackFromFallbackOption(lookup.errorCode, lookup.deviceCount) ? Fallback::fallbackOption
                                                                                        : Fallback::none;
    }
    LOG_TRACE("bypass_mfa: %s. Allowing SFA.", BoolText(lookup.bypassMfa));
    return Fallback::bypassMfa;
}

bool VeltraneIdCredential::CheckForFallbackFromFallbackOption(int32_t errorCode, int32_t deviceCount) const {
    if (_fAllowSFAFallbackOption == SFA_FALLBACK_OPTION_NO_VN_USER) return errorCode == FIND_USER_NOT_FOUND;
    if (_fAllowSFAFallbackOption != SFA_FALLBACK_OPTION_VN_USER_NO_2FA_DEVICES || errorCode != 0 || deviceCount != 0) {
        return false;
    }
    LOG_TRACE("USER FOUND BUT NO DEVICES. Allowing SFA.");
    return true;
}

// The name without its domain, as the server and the session file know it.
CkString VeltraneIdCredential::ExtractUserName(std::wstring_view qualifiedName) const {
    AccountName name;
    if (SUCCEEDED(VNUtil::SplitDomainAndUsernameEx(qualifiedName, name, _bForceLocalAuth, _szDomain))) {
        return CkString(name.user.get());
    }
    LOG_TRACE("No Domain found.");
    return CkString(qualifiedName);
}
