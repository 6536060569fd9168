// The sign-in decision.
#include "client/log/guard.h"
#include "client/util.h"
#include "platform/text.h"
#include "provider/tile/refusals.h"
#include "provider/tile/sign_in_attempt.h"
#include "provider/usage.h"

HRESULT VeltraneIdCredential::GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* pcpgsr,
                                               CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* pcpcs,
                                               PWSTR* ppszOptionalStatusText,
                                               CREDENTIAL_PROVIDER_STATUS_ICON* pcpsiOptionalStatusIcon) {
    LOG_SCOPE();
    SignInAttempt attempt(*this, {*pcpgsr, *pcpcs, *ppszOptionalStatusText, *pcpsiOptionalStatusIcon});
    return GuardCom([&] {
        attempt.ProbeServer();
        if (auto refusal = attempt.CheckEnteredFields()) return attempt.Refuse(*refusal);
        if (auto refusal = attempt.IdentifyAccount()) return attempt.Refuse(*refusal);

        // Changing a password signs nobody in, so it needs no second factor.
        if (attempt.IsPasswordChange()) {
            if (auto refusal = attempt.CheckNewPassword()) return attempt.Refuse(*refusal);
            if (SUCCEEDED(attempt.PackPasswordChange())) return S_OK;
        }
        // This account passed everything below a moment ago, before Windows made it change its password.
        if (attempt.FollowsPasswordChange()) {
            attempt.UseNewPassword();
            return attempt.PackCredential();
        }

        if (auto refusal = attempt.ApplyFallbackPolicy()) return attempt.Refuse(*refusal);
        if (auto refusal = attempt.CheckSessionGrace()) return attempt.Refuse(*refusal);
        if (auto refusal = attempt.CheckPassword()) return attempt.Refuse(*refusal);
        if (!attempt.IsSecondFactorWaived()) {
            if (auto refusal = attempt.RunSecondFactor()) return attempt.Refuse(*refusal);
        }
        return attempt.PackCredential();
    });
}

VeltraneIdCredential::SignInAttempt::SignInAttempt(VeltraneIdCredential& tile, const Answer& answer) noexcept
    : _tile(tile), _keepTileAlive(&tile), _answer(answer) {
    _answer.response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
    _answer.serialization = {};
    _answer.statusText = nullptr;
    _answer.statusIcon = CPSI_NONE;
}

void VeltraneIdCredential::SignInAttempt::ProbeServer() {
    _reachable = VNUtil::IsMfaServerReachable();
    LOG_TRACE("Connectivity check: mfa_server_reachable=%s", BoolText(_reachable));
    _tile.UpdateLogonStatusText(_reachable);
}

auto VeltraneIdCredential::SignInAttempt::CheckEnteredFields() -> Refusal {
    _password = _tile.FieldText(SFI_PASSWORD);
    if (_password.empty()) {
        LOG_TRACE("No password provided");
        return refusals::kPasswordRequired;
    }
    if (const auto& typed = _tile._rgFieldStrings[SFI_UU]; _tile._fIsOtherUser && typed) {
        _tile._pszQualifiedUserName = typed->view();
        LOG_TRACE("Using username from form: %s", ToAnsi(typed->view()).c_str());
    }
    if (!_tile._pszQualifiedUserName) {
        LOG_TRACE("No qualified username available");
        return refusals::kUsernameRequired;
    }
    _qualifiedName = *_tile._pszQualifiedUserName;
    return std::nullopt;
}

auto VeltraneIdCredential::SignInAttempt::IdentifyAccount() -> Refusal {
    AccountName name;
    if (FAILED(VNUtil::SplitDomainAndUsernameEx(_qualifiedName, name, _tile._bForceLocalAuth, _tile._szDomain))) {
        for (const FieldId field : {SFI_PASSWORD, SFI_NEW_PASSWORD, SFI_CONFIRM_PASSWORD}) _tile.EmptyField(field);
        return refusals::kNameNotSplit;
    }
    _account = {name.domain.get(), name.user.get()};

    _tile._fDomainWhiteList = ConfigurationManager::CheckSFADomainWhiteList(CkString(_account.domain));
    if (_tile._fDomainWhiteList) {
        LOG_TRACE("Checking domain SFA whitelist CheckSFADomainWhiteList() == true. Setting _fDomainWhiteList = true.");
    }

    const auto& last = _tile._lastReturnedAccount;
    const bool sameAccount =
        last && EqualsIgnoreCase(last->domain, _account.domain) && EqualsIgnoreCase(last->user, _account.user);
    if (_tile._fPasswordChangeStatus != PasswordChange::none && !sameAccount) {
        LOG_TRACE("The pending password change belongs to another account. Abandoning it.");
        _tile.AbandonPasswordChange();
    }
    return std::nullopt;
}

bool VeltraneIdCredential::SignInAttempt::IsPasswordChange() const {
    return _tile._fPasswordChangeStatus == PasswordChange::required || _tile._cpus == CPUS_CHANGE_PASSWORD;
}

auto VeltraneIdCredential::SignInAttempt::CheckNewPassword() const -> Refusal {
    if (_tile.FieldText(SFI_NEW_PASSWORD) != _tile.FieldText(SFI_CONFIRM_PASSWORD)) {
        return refusals::kNewPasswordsDiffer;
    }
    return std::nullopt;
}

bool VeltraneIdCredential::SignInAttempt::FollowsPasswordChange() const {
    return _tile._fPasswordChangeStatus == PasswordChange::done;
}

void VeltraneIdCredential::SignInAttempt::UseNewPassword() {
    LOG_TRACE("_fPasswordChangeStatus == 2 Setting new password.");
    _password = _tile.FieldText(SFI_NEW_PASSWORD);
    _tile._rgFieldStrings[SFI_PASSWORD] = _password;
}

auto VeltraneIdCredential::SignInAttempt::ApplyFallbackPolicy() -> Refusal {
    // A tile made for a user settled its fall-back when it was set up. Only a waiver for the server's absence is looked
    // at again.
    if (!_tile._fIsOtherUser) {
        if (!VNRegistry::CheckServerAPIConfigParamters()) return refusals::kNotConfigured;
        return _tile._fAllowFallback == Fallback::offlineOption ? ReviewOfflineWaiver() : std::nullopt;
    }

    if (!_reachable) LOG_TRACE("Already offline, skipping FindUser() call");
    const UserLookup lookup = _reachable ? LookUpUser(User(), LOG_NAME) : UserLookup{};
    if (lookup.errorCode == HTTP_CONNECTION_ERROR && !VNRegistry::CheckServerAPIConfigParamters()) {
        return refusals::kNotConfigured;
    }

    if (lookup.outcome == UserLookup::Outcome::answered) return FollowServerAnswer(lookup);
    if (lookup.outcome == UserLookup::Outcome::unreachable) return FollowOfflineOption();
    AllowFallback(Fallback::none);
    return std::nullopt;
}

// A waiver for the server's absence lasts only as long as that absence, and the option that gave it. At each submit the
// tile's user is decided as set-up would decide: by what the server says once it answers, and by the offline option as
// it now stands while it cannot be asked.
auto VeltraneIdCredential::SignInAttempt::ReviewOfflineWaiver() -> Refusal {
    const UserLookup lookup = _tile.LookUpOwnUser(_reachable, LOG_NAME);
    if (lookup.outcome == UserLookup::Outcome::answered) return FollowServerAnswer(lookup);
    AllowFallback(_tile.FallbackForOwnUser(lookup));
    return std::nullopt;
}

// The server's answer decides as it does at set-up, whatever gave the waiver that stands, perhaps to another user of
// the tile: a reason keeps the waiver or gives it, and without one the waiver ends.
auto VeltraneIdCredential::SignInAttempt::FollowServerAnswer(const UserLookup& lookup) -> Refusal {
    const bool stood = _tile.FallbackAllowed();
    const Fallback reason = _tile.CheckForFallbackFromByPassMfa(lookup);
    if (reason == Fallback::none) return stood ? WithdrawWaiver() : std::nullopt;
    AllowFallback(reason);
    if (!stood) {
        LOG_TRACE("User %s has bypass MFA enabled - allowing single factor authentication",
                  ToAnsi(_account.user).c_str());
    }
    return std::nullopt;
}

auto VeltraneIdCredential::SignInAttempt::FollowOfflineOption() -> Refusal {
    if (ConfigurationManager::GetOfflineOption() != OFFLINE_OPTION_1FA) {
        AllowFallback(Fallback::none);
        return std::nullopt;
    }
    if (_tile.FallbackAllowed()) return std::nullopt;  // whatever gave it, it holds while the server is away
    AllowFallback(Fallback::offlineOption);
    LOG_TRACE("nOfflineOption == OFFLINE_OPTION_1FA");
    return refusals::kSecondFactorNowWaived;  // the next submit passes
}

// The server has answered and gives no reason for the waiver that stood. The submit is refused, so that the user sees
// the passcode field come back; the next one asks for the second factor.
auto VeltraneIdCredential::SignInAttempt::WithdrawWaiver() -> Refusal {
    AllowFallback(Fallback::none);
    LOG_TRACE("User %s does not have bypass MFA - requiring multi-factor authentication",
              ToAnsi(_account.user).c_str());
    return refusals::kSecondFactorNowRequired;
}

// The passcode field goes with the waiver and comes back with its end.
void VeltraneIdCredential::SignInAttempt::AllowFallback(Fallback reason) {
    const bool wasAllowed = _tile.FallbackAllowed();
    _tile._fAllowFallback = reason;
    if (_tile.FallbackAllowed() != wasAllowed) _tile.Set2FALinks(!_tile.FallbackAllowed());
}

auto VeltraneIdCredential::SignInAttempt::CheckSessionGrace() -> Refusal {
    if (_tile._fDomainWhiteList || !_tile._fSessionValid) return std::nullopt;
    if (VNUtil::IsSessionValid(User()) || _tile.FallbackAllowed()) return std::nullopt;
    _tile.Set2FALinks(true);
    _tile._fSessionValid = false;
    return refusals::kSessionExpired;
}

// Spares the user's phone a push for a wrong password. Windows checks the password for good when it gets the
// credential.
auto VeltraneIdCredential::SignInAttempt::CheckPassword() -> Refusal {
    if (!_reachable) {
        LOG_TRACE("We are offline.  We cannot do pre-authentication");
        return std::nullopt;
    }
    if (WindowsAccepts(_account.domain.c_str())) return std::nullopt;
    if (IsLogonOrUnlock(_tile._cpus) && WindowsAccepts(L".")) return std::nullopt;
    return refusals::kInvalidCredentials;
}

bool VeltraneIdCredential::SignInAttempt::WindowsAccepts(const wchar_t* domain) {
    DWORD error = ERROR_SUCCESS;
    if (VNUtil::AuthenticateUser(domain, _account.user.c_str(), _password.c_str(), _tile._bForceLocalAuth, _errorText,
                                 error)) {
        return true;
    }

    // Windows has its own ways on from these: cached credentials, and the change of password.
    if (error == ERROR_NO_LOGON_SERVERS || error == ERROR_PASSWORD_MUST_CHANGE || error == ERROR_PASSWORD_EXPIRED) {
        return true;
    }
    LOG_TRACE("AuthenticateUser(): Message: %s, FAILED: %d", _errorText.ansi().c_str(), static_cast<int>(error));
    return false;
}

bool VeltraneIdCredential::SignInAttempt::IsSecondFactorWaived() const {
    LOG_TRACE(
        "MFA processing _fAllowFallback: %s _fIsOtherUser: %s _fSessionValid: %s _fDomainWhiteList: %s "
        "_fPasswordChangeStatus: %d",
        BoolText(_tile.FallbackAllowed()), BoolText(_tile._fIsOtherUser), BoolText(_tile._fSessionValid),
        BoolText(_tile._fDomainWhiteList), static_cast<int>(_tile._fPasswordChangeStatus));
    const bool waived = _tile.FallbackAllowed() || _tile._fSessionValid || _tile._fDomainWhiteList;
    if (waived) LOG_TRACE("bypassing OTP. !_fAllowFallback && !_fSessionValid.");
    return waived;
}
