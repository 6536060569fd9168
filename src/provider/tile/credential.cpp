// The tile's plain COM surface, and what it learns from Windows' verdict on a credential.
#include "provider/tile/credential.h"

#include <ntstatus.h>

#include "client/log/guard.h"
#include "platform/last_error.h"
#include "resources/resource.h"

namespace {

constexpr struct {
    LONG status;
    LONG substatus;
    const wchar_t* text;
    CREDENTIAL_PROVIDER_STATUS_ICON icon;
} kLogonResults[] = {
    {STATUS_LOGON_FAILURE, STATUS_SUCCESS, L"Incorrect password or username.", CPSI_ERROR},
    {STATUS_ACCOUNT_RESTRICTION, STATUS_ACCOUNT_DISABLED, L"The account is disabled.", CPSI_WARNING},
    {STATUS_PASSWORD_MUST_CHANGE, STATUS_SUCCESS,
     L"The user's password must be changed before logging on the first time.", CPSI_ERROR},
    {STATUS_ACCOUNT_RESTRICTION, STATUS_PASSWORD_EXPIRED, L"The password has expired and must be changed.", CPSI_ERROR},
};

// Null unless Windows demands a new password.
const char* ReasonForPasswordChange(LONG status, LONG substatus) {
    if (status == STATUS_PASSWORD_MUST_CHANGE) return "ntsStatus == STATUS_PASSWORD_MUST_CHANGE.";
    if (status == STATUS_PASSWORD_EXPIRED) return "ntsStatus == STATUS_PASSWORD_EXPIRED.";
    const bool expired = status == STATUS_ACCOUNT_RESTRICTION && substatus == STATUS_PASSWORD_EXPIRED;
    return expired ? "ntsSubstatus == STATUS_PASSWORD_EXPIRED." : nullptr;
}

}  // namespace

VeltraneIdCredential::VeltraneIdCredential() {
    LOG_TRACE("START");
}

HRESULT VeltraneIdCredential::QueryInterface(REFIID riid, void** ppv) {
    return QueryAmong<ICredentialProviderCredential, ICredentialProviderCredential2,
                      ICredentialProviderCredentialWithFieldOptions, IVeltraneIdCredential>(riid, ppv);
}

HRESULT VeltraneIdCredential::Advise(ICredentialProviderCredentialEvents* events) {
    _pCredProvCredentialEvents.Reset();
    return events != nullptr ? events->QueryInterface(IID_PPV_ARGS(_pCredProvCredentialEvents.GetAddressOf()))
                             : E_INVALIDARG;
}

HRESULT VeltraneIdCredential::UnAdvise() {
    _pCredProvCredentialEvents.Reset();
    return S_OK;
}

HRESULT VeltraneIdCredential::SetDeselected() {
    if (_rgFieldStrings[SFI_PASSWORD]) EmptyField(SFI_PASSWORD);
    return S_OK;
}

HRESULT VeltraneIdCredential::GetFieldState(DWORD field, CREDENTIAL_PROVIDER_FIELD_STATE* state,
                                            CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE* interactiveState) {
    if (field >= SFI_NUM_FIELDS) return E_INVALIDARG;
    *state = _rgFieldStatePairs[field].cpfs;
    *interactiveState = _rgFieldStatePairs[field].cpfis;
    return S_OK;
}

HRESULT VeltraneIdCredential::GetStringValue(DWORD field, PWSTR* text) {
    *text = nullptr;
    if (field >= SFI_NUM_FIELDS) return E_INVALIDARG;
    const auto& stored = _rgFieldStrings[field];
    return stored ? SHStrDupW(stored->c_str(), text) : E_INVALIDARG;
}

HRESULT VeltraneIdCredential::GetBitmapValue(DWORD field, HBITMAP* bitmap) {
    *bitmap = nullptr;
    if (field != SFI_IMAGE) return E_INVALIDARG;
    *bitmap = LoadBitmapW(g_hDllModule, MAKEINTRESOURCEW(IDB_TILE));
    return *bitmap != nullptr ? S_OK : LastErrorAsFailure();
}

HRESULT VeltraneIdCredential::SetStringValue(DWORD field, PCWSTR text) {
    if (!FieldIs(field, CPFT_SMALL_TEXT) && !FieldIs(field, CPFT_EDIT_TEXT) && !FieldIs(field, CPFT_PASSWORD_TEXT)) {
        return E_INVALIDARG;
    }
    if (field < SFI_UU || field > SFI_CONFIRM_PASSWORD) return S_OK;  // the host has no say in the other texts

    _rgFieldStrings[field].reset();
    if (text == nullptr) return E_INVALIDARG;
    return GuardCom([&] {
        _rgFieldStrings[field].emplace(text);
        return S_OK;
    });
}

// No field is a checkbox or a combo box.

HRESULT VeltraneIdCredential::GetCheckboxValue(DWORD /*field*/, BOOL* /*checked*/, PWSTR* /*label*/) {
    return E_INVALIDARG;
}

HRESULT VeltraneIdCredential::SetCheckboxValue(DWORD /*field*/, BOOL /*checked*/) {
    return E_INVALIDARG;
}

HRESULT VeltraneIdCredential::GetComboBoxValueCount(DWORD /*field*/, DWORD* count, DWORD* selected) {
    *count = 0;
    *selected = 0;
    return S_OK;
}

HRESULT VeltraneIdCredential::GetComboBoxValueAt(DWORD /*field*/, DWORD /*item*/, PWSTR* text) {
    *text = nullptr;
    return E_FAIL;
}

HRESULT VeltraneIdCredential::SetComboBoxSelectedValue(DWORD /*field*/, DWORD /*item*/) {
    return E_INVALIDARG;
}

HRESULT VeltraneIdCredential::CommandLinkClicked(DWORD field) {
    LOG_TRACE("FieldId: %d .", static_cast<int>(field));
    if (field >= SFI_NUM_FIELDS) return E_INVALIDARG;
    LOG_TRACE("Type=%d.", _rgCredProvFieldDescriptors[field].cpft);
    if (field != SFI_PASSSWORD_RESET_LINK || !FieldIs(field, CPFT_COMMAND_LINK)) return E_INVALIDARG;
    return GuardCom([&] {
        ForwardResetClick();
        return S_OK;
    });
}

HRESULT VeltraneIdCredential::ReportResult(LONG status, LONG substatus, PWSTR* statusText,
                                           CREDENTIAL_PROVIDER_STATUS_ICON* icon) {
    *statusText = nullptr;
    *icon = CPSI_NONE;
    for (const auto& result : kLogonResults) {
        if (result.status == status && result.substatus == substatus && SUCCEEDED(SHStrDupW(result.text, statusText))) {
            *icon = result.icon;
        }
    }

    LOG_INFO("ntsStatus = 0x%08X, ntsSubstatus =0x%08X.", static_cast<unsigned>(status),
             static_cast<unsigned>(substatus));
    TrackPasswordChange(status, substatus);
    if (status < 0) EmptyField(SFI_PASSWORD);  // else the next submit would send it again, unseen
    return S_OK;
}

void VeltraneIdCredential::TrackPasswordChange(LONG status, LONG substatus) {
    LOG_AS("VeltraneIdCredential::ReportResult");
    if (status < 0 && _fPasswordChangeStatus == PasswordChange::done) {
        // The change was owed one logon without a second factor, and has had it. Whatever Windows now demands, even
        // another change, comes after a logon that no second factor stood behind.
        LOG_INFO("The logon with the new password failed. _fPasswordChangeStatus == 2 SETTING to 0.");
        AbandonPasswordChange();
    } else if (const char* reason = ReasonForPasswordChange(status, substatus)) {
        LOG_INFO("%s", reason);
        _fPasswordChangeStatus = PasswordChange::required;
    } else if (status == STATUS_SUCCESS && substatus == STATUS_SUCCESS) {
        const bool changed = _fPasswordChangeStatus == PasswordChange::required;
        if (changed) LOG_INFO("_fPasswordChangeStatus == 1 SETTING to 2.");
        _fPasswordChangeStatus = changed ? PasswordChange::done : PasswordChange::none;
    }
}

HRESULT VeltraneIdCredential::GetUserSid(PWSTR* sid) {
    *sid = nullptr;
    if (_pszUserSid) return SHStrDupW(_pszUserSid->c_str(), sid);
    return _fIsOtherUser ? S_FALSE : E_UNEXPECTED;
}

HRESULT VeltraneIdCredential::GetFieldOptions(DWORD field, CREDENTIAL_PROVIDER_CREDENTIAL_FIELD_OPTIONS* options) {
    *options = CPCFO_NONE;
    if (field == SFI_IMAGE) *options = CPCFO_ENABLE_TOUCH_KEYBOARD_AUTO_INVOKE;
    if (field == SFI_PASSWORD || field == SFI_NEW_PASSWORD || field == SFI_CONFIRM_PASSWORD) {
        *options = CPCFO_ENABLE_PASSWORD_REVEAL;
    }
    return S_OK;
}

bool VeltraneIdCredential::FieldIs(DWORD field, CREDENTIAL_PROVIDER_FIELD_TYPE type) const {
    return field < SFI_NUM_FIELDS && _rgCredProvFieldDescriptors[field].cpft == type;
}

// A copy, because the host may replace the field's text whenever the tile calls out.
SecretWString VeltraneIdCredential::FieldText(FieldId field) const {
    return _rgFieldStrings[field].value_or(SecretWString());
}

// Both here and on the screen: a host need not echo back a text that the tile has set.
void VeltraneIdCredential::EmptyField(FieldId field) {
    _rgFieldStrings[field].emplace();
    ShowFieldText(field, L"");
}
