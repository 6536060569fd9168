// The tile: what the user types into, and where the second factor is decided. Each concern has a file of its own.
#pragma once

#include <optional>
#include <string>

#include "client/registry.h"
#include "client/server/requests.h"
#include "platform/com_object.h"
#include "provider/module.h"
#include "provider/tile/fields.h"

struct UserLookup;

struct IVeltraneIdCredential : IUnknown {
    // Called once, before the host sees the tile. Both tables have a row for each field; `user` is null for the
    // other-user tile.
    virtual HRESULT STDMETHODCALLTYPE Initialize(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus,
                                                 const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* descriptors,
                                                 const FIELD_STATE_PAIR* statePairs, ICredentialProviderUser* user,
                                                 DWORD credUiFlags) = 0;
};
__CRT_UUID_DECL(IVeltraneIdCredential, 0x2d8426c0, 0xa0f9, 0x43a4, 0xa9, 0x4e, 0xc3, 0x43, 0x52, 0xe0, 0x5a, 0x28)

// The "SFAFallbackOption" setting: whom the password alone lets in.
enum SfaFallbackOption {
    SFA_FALLBACK_OPTION_NONE = 0,
    SFA_FALLBACK_OPTION_NO_VN_USER = 1,              // a user whom the server does not know
    SFA_FALLBACK_OPTION_VN_USER_NO_2FA_DEVICES = 2,  // a user whom it knows, without an active device
};

// All calls come on the host's thread. While a dialog is open, the host may call in again, even to let go of the tile.
class VeltraneIdCredential final
    : public ComObject<ICredentialProviderCredential2, ICredentialProviderCredentialWithFieldOptions,
                       IVeltraneIdCredential> {
public:
    VeltraneIdCredential();

    // The host's plain questions, and its report of a logon (credential.cpp).
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    IFACEMETHODIMP Advise(ICredentialProviderCredentialEvents* events) override;
    IFACEMETHODIMP UnAdvise() override;
    IFACEMETHODIMP SetDeselected() override;
    IFACEMETHODIMP GetFieldState(DWORD field, CREDENTIAL_PROVIDER_FIELD_STATE* state,
                                 CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* interactiveState) override;
    IFACEMETHODIMP GetStringValue(DWORD field, PWSTR* text) override;
    IFACEMETHODIMP GetBitmapValue(DWORD field, HBITMAP* bitmap) override;
    IFACEMETHODIMP GetCheckboxValue(DWORD field, BOOL* checked, PWSTR* label) override;
    IFACEMETHODIMP GetComboBoxValueCount(DWORD field, DWORD* count, DWORD* selected) override;
    IFACEMETHODIMP GetComboBoxValueAt(DWORD field, DWORD item, PWSTR* text) override;
    IFACEMETHODIMP SetStringValue(DWORD field, PCWSTR text) override;
    IFACEMETHODIMP SetCheckboxValue(DWORD field, BOOL checked) override;
    IFACEMETHODIMP SetComboBoxSelectedValue(DWORD field, DWORD item) override;
    IFACEMETHODIMP CommandLinkClicked(DWORD field) override;
    IFACEMETHODIMP ReportResult(LONG status, LONG substatus, PWSTR* statusText,
                                CREDENTIAL_PROVIDER_STATUS_ICON* icon) override;
    IFACEMETHODIMP GetUserSid(PWSTR* sid) override;
    IFACEMETHODIMP GetFieldOptions(DWORD field, CREDENTIAL_PROVIDER_CREDENTIAL_FIELD_OPTIONS* options) override;

    // setup.cpp
    IFACEMETHODIMP Initialize(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus,
                              const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* descriptors,
                              const FIELD_STATE_PAIR* statePairs, ICredentialProviderUser* user,
                              DWORD credUiFlags) override;

    // layout.cpp
    IFACEMETHODIMP SetSelected(BOOL* autoLogon) override;
    IFACEMETHODIMP GetSubmitButtonValue(DWORD field, DWORD* adjacentTo) override;

    // sign_in.cpp
    IFACEMETHODIMP GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE* pcpgsr,
                                    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* pcpcs, PWSTR* ppszOptionalStatusText,
                                    CREDENTIAL_PROVIDER_STATUS_ICON* pcpsiOptionalStatusIcon) override;

private:
    class SignInAttempt;

    enum class PasswordChange : uint16_t { none = 0, required = 1, done = 2 };

    // Why the password alone will do, when it will. Where the server is asked at every submit, its latest answer
    // decides, whatever the reason was. A user's own tile keeps the server's word of its set-up for its life, and looks
    // again only at a waiver for the server's absence.
    enum class Fallback : uint8_t {
        none,
        bypassMfa,       // the server's flag for the user
        fallbackOption,  // "SFAFallbackOption", by the server's answer about the user
        offlineOption,   // "AllowOffLineAuth" 2, only while the server cannot be asked and the setting stays 2
    };

    struct Account {
        std::wstring domain;
        std::wstring user;
    };

    bool FallbackAllowed() const { return _fAllowFallback != Fallback::none; }

    // credential.cpp
    bool FieldIs(DWORD field, CREDENTIAL_PROVIDER_FIELD_TYPE type) const;
    SecretWString FieldText(FieldId field) const;
    void EmptyField(FieldId field);
    void TrackPasswordChange(LONG status, LONG substatus);

    // setup.cpp
    void ReadMachineIdentity();
    void SetFieldTexts(bool reachable);
    HRESULT AdoptUser(ICredentialProviderUser& user);
    // What the server says of the tile's own user; `operation` names the log lines.
    UserLookup LookUpOwnUser(bool reachable, std::string_view operation) const;
    // The waiver that the server's answer about the tile's own user gives, or the offline option while it cannot be
    // asked.
    Fallback FallbackForOwnUser(const UserLookup& lookup) const;
    Fallback CheckForFallbackFromByPassMfa(const UserLookup& lookup) const;
    bool CheckForFallbackFromFallbackOption(int32_t errorCode, int32_t deviceCount) const;
    CkString ExtractUserName(std::wstring_view qualifiedName) const;

    // layout.cpp. Without an events interface, whatever would tell the host does nothing.
    void ShowPasswordChangeLayout();
    void AbandonPasswordChange();
    void ShowSignInLayout();
    void Set2FALinks(bool show);
    void UpdateLogonStatusText(bool reachable);
    void RefreshSessionState();
    void ShowField(FieldId field, bool show);
    void ShowFieldText(FieldId field, const wchar_t* text);
    void PlaceSubmitButton(FieldId adjacentTo);
    HWND OwnerWindow() const;

    // The second factors. Each gives true when it has passed, and otherwise leaves the refusal's text in `errorText`.
    // passcodes.cpp
    bool ValidateUserOtp(bool reachable, const CkString& user, const CkString& typed, CkString& errorText);
    bool ValidateWithServer(const CkString& user, const CkString& passcode, CkString& errorText);
    // prompts.cpp
    void ProcessCommandLinkRequest(PushDelivery delivery);
    bool SendOtpX(const CkString& user, PushDelivery delivery);
    bool ShowPushProgress(const CkString& user, CkString& errorText);
    bool ShowPrompt(const CkString& user, CkString& errorText);

    // reset_link.cpp
    void DiscoverPasswordReset();
    void WireResetLink();
    void ForwardResetClick();

    ModuleReference _module;
    ComPtr<ICredentialProviderCredentialEvents2> _pCredProvCredentialEvents;

    // Fixed by Initialize.
    CREDENTIAL_PROVIDER_USAGE_SCENARIO _cpus = CPUS_INVALID;
    DWORD _dwCredUiFlags = 0;
    PerField<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR> _rgCredProvFieldDescriptors{};  // without their labels
    PerField<FIELD_STATE_PAIR> _rgFieldStatePairs{};  // as at first; the host tracks changes
    bool _fIsOtherUser = false;                       // the user name is typed
    bool _fIsLocalUser = false;                       // a Kerberos logon, not a CredUI buffer
    std::optional<std::wstring> _pszUserSid;
    std::wstring _pszUserName = L"unknown";
    std::wstring _szDomain;  // for a name that is typed without one
    std::wstring _szComputerName;
    DWORD _dwJoinStatus = 0;
    bool _bForceLocalAuth = false;
    SfaFallbackOption _fAllowSFAFallbackOption = SFA_FALLBACK_OPTION_NONE;

    PerField<std::optional<SecretWString>> _rgFieldStrings;
    std::optional<std::wstring> _pszQualifiedUserName;
    CkString _AuthUserReqId;  // a push that was sent and not yet waited for
    bool _fFirstTime = true;

    // Each of these three waives the second factor.
    Fallback _fAllowFallback = Fallback::none;
    bool _fSessionValid = false;
    bool _fDomainWhiteList = false;

    // A password change needs no second factor either, so it holds only for the account that Windows asked it of: the
    // one in the latest credential that this tile returned.
    PasswordChange _fPasswordChangeStatus = PasswordChange::none;
    std::optional<Account> _lastReturnedAccount;

    // The password-reset provider, when one is installed.
    ComPtr<ICredentialProvider> _pAdaxesProvider;
    DWORD _dwAdaxesLinkFieldId = 0;
    ComPtr<ICredentialProviderCredential> _pAdaxesCredential;
    ComPtr<ICredentialProviderCredentialEvents2> _pAdaxesEvents;
};
