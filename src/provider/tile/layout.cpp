// Which of its fields a tile shows. The host's answers are ignored: the layout is best effort, and decides nothing.
#include "client/log/guard.h"
#include "client/util.h"
#include "provider/tile/credential.h"
#include "provider/tile/logon_status.h"

namespace {

constexpr std::string_view kSelecting = "VeltraneIdCredential::SetSelected";

bool PasscodeFieldAllowed() {
    return VNRegistry::ReadRegistryBool("AllowOtp", true);
}

// Has the host draw several changes as one.
class FieldUpdates {
public:
    explicit FieldUpdates(ComPtr<ICredentialProviderCredentialEvents2> events) : _events(std::move(events)) {
        _events->BeginFieldUpdates();
    }
    FieldUpdates(const FieldUpdates&) = delete;
    ~FieldUpdates() { _events->EndFieldUpdates(); }

private:
    ComPtr<ICredentialProviderCredentialEvents2> _events;
};

}  // namespace

HRESULT VeltraneIdCredential::SetSelected(BOOL* autoLogon) {
    LOG_TRACE("START.");
    *autoLogon = FALSE;
    return Guard(S_OK, [&] {
        if (_fPasswordChangeStatus == PasswordChange::none && _cpus != CPUS_CHANGE_PASSWORD) {
            ShowSignInLayout();
        } else if (!_pCredProvCredentialEvents) {
            LOG_ERROR(
                "_pCredProvCredentialEvents != nullptr. Cannot set field state. returning S_OK but this is not goign "
                "to work");
        } else {
            ShowPasswordChangeLayout();
            *autoLogon = _fPasswordChangeStatus == PasswordChange::done;  // on to the logon with the new password
            if (*autoLogon) LOG_TRACE("Setting Autologin=1.");
        }
        return S_OK;
    });
}

void VeltraneIdCredential::ShowPasswordChangeLayout() {
    Set2FALinks(false);
    ShowField(SFI_NEW_PASSWORD, true);
    ShowField(SFI_CONFIRM_PASSWORD, true);
    ShowField(SFI_LOGIN_TITLE, false);
    PlaceSubmitButton(SFI_CONFIRM_PASSWORD);
}

// Somebody else has taken over the tile in the middle of a forced password change, or the logon that was to end it has
// failed.
void VeltraneIdCredential::AbandonPasswordChange() {
    _fPasswordChangeStatus = PasswordChange::none;
    if (_cpus == CPUS_CHANGE_PASSWORD) return;  // there, every submit is a change and none is a sign-in

    EmptyField(SFI_NEW_PASSWORD);
    EmptyField(SFI_CONFIRM_PASSWORD);
    if (_pCredProvCredentialEvents) {
        _pCredProvCredentialEvents->SetFieldState(this, SFI_LOGIN_TITLE, _rgFieldStatePairs[SFI_LOGIN_TITLE].cpfs);
    }
    ShowSignInLayout();
}

void VeltraneIdCredential::ShowSignInLayout() {
    LOG_AS(kSelecting);
    _fFirstTime = false;
    ShowField(SFI_NEW_PASSWORD, false);
    ShowField(SFI_CONFIRM_PASSWORD, false);
    RefreshSessionState();

    const ComPtr<ICredentialProviderCredentialEvents2> events = _pCredProvCredentialEvents;
    if (!events) {
        LOG_TRACE("_pCredProvCredentialEvents != nullptr. Cannot set field state. This is not going to work.");
        return;
    }
    const FieldUpdates updates(events);
    ShowField(SFI_UU, _fIsOtherUser);
    if (_fIsOtherUser) {
        events->SetFieldInteractiveState(this, SFI_UU, CPFIS_FOCUSED);
        events->SetFieldInteractiveState(this, SFI_PASSWORD, CPFIS_NONE);
    } else {
        ShowField(SFI_LOGIN_TITLE, false);
    }

    const bool askForPasscode = PasscodeFieldAllowed() && !FallbackAllowed() && !_fSessionValid;
    PlaceSubmitButton(askForPasscode ? SFI_OTP : SFI_PASSWORD);
    ShowField(SFI_OTP, askForPasscode);
    WireResetLink();
}

HRESULT VeltraneIdCredential::GetSubmitButtonValue(DWORD field, DWORD* adjacentTo) {
    if (field != SFI_SUBMIT) return E_INVALIDARG;
    return GuardCom([&] {
        const bool allowOtp = PasscodeFieldAllowed();
        LOG_TRACE("AllowOtp: %s", YesNoText(allowOtp));
        const int32_t sessionSeconds = LeadingInteger(VNRegistry::ReadRegistryText("SessionSeconds").value_or(""));
        if (sessionSeconds > 0) RefreshSessionState();
        LOG_TRACE(
            "SessionFallback: %s _fSessionValid: %s SessionSeconds: %d SessionCachingEnabled: %s "
            "_fPasswordChangeStatus: %d",
            BoolText(FallbackAllowed()), BoolText(_fSessionValid), sessionSeconds, BoolText(sessionSeconds > 0),
            static_cast<int>(_fPasswordChangeStatus));

        // With a fall-back option, whether a typed user needs a passcode comes out only at sign-in.
        const bool undecided = _fIsOtherUser && _fAllowSFAFallbackOption != SFA_FALLBACK_OPTION_NONE;
        const bool afterPasscode = _fPasswordChangeStatus == PasswordChange::none && allowOtp && !FallbackAllowed() &&
                                   !_fSessionValid && !undecided;
        *adjacentTo = afterPasscode ? SFI_OTP : SFI_PASSWORD;
        LOG_TRACE("*pdwAdjacentTo = %s.", afterPasscode ? "SFI_OTP" : "SFI_PASSWORD");
        return S_OK;
    });
}

void VeltraneIdCredential::Set2FALinks(bool show) {
    if (!_pCredProvCredentialEvents) return;
    const FieldUpdates updates(_pCredProvCredentialEvents);
    show = show && PasscodeFieldAllowed();
    ShowField(SFI_OTP, show);
    PlaceSubmitButton(show ? SFI_OTP : SFI_PASSWORD);
}

void VeltraneIdCredential::UpdateLogonStatusText(bool reachable) {
    if (_pCredProvCredentialEvents) ShowFieldText(SFI_LOGON_STATUS, GetLogonStatusText(reachable));
}

// Only for the layout. A submit asks again, about the account that is actually signing in.
void VeltraneIdCredential::RefreshSessionState() {
    _fSessionValid = VNUtil::IsSessionValid(ExtractUserName(_pszUserName));
}

void VeltraneIdCredential::ShowField(FieldId field, bool show) {
    if (_pCredProvCredentialEvents) {
        _pCredProvCredentialEvents->SetFieldState(this, field, show ? CPFS_DISPLAY_IN_SELECTED_TILE : CPFS_HIDDEN);
    }
}

void VeltraneIdCredential::ShowFieldText(FieldId field, const wchar_t* text) {
    if (_pCredProvCredentialEvents) _pCredProvCredentialEvents->SetFieldString(this, field, text);
}

void VeltraneIdCredential::PlaceSubmitButton(FieldId adjacentTo) {
    if (_pCredProvCredentialEvents) _pCredProvCredentialEvents->SetFieldSubmitButton(this, SFI_SUBMIT, adjacentTo);
}

HWND VeltraneIdCredential::OwnerWindow() const {
    HWND owner = nullptr;
    return _pCredProvCredentialEvents && SUCCEEDED(_pCredProvCredentialEvents->OnCreatingWindow(&owner)) ? owner
                                                                                                         : nullptr;
}
