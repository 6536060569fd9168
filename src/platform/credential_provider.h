// Windows' credential-provider binary interface, for which MinGW-w64 has no header.
//
// LogonUI calls by slot, so the order of the methods is as binding as the ids. No interface has a virtual destructor.
#pragma once

#include <windows.h>

#include <propsys.h>
#include <unknwn.h>
#include <wincred.h>

#include <cstddef>

enum CREDENTIAL_PROVIDER_USAGE_SCENARIO : int {
    CPUS_INVALID = 0,
    CPUS_LOGON = 1,
    CPUS_UNLOCK_WORKSTATION = 2,
    CPUS_CHANGE_PASSWORD = 3,
    CPUS_CREDUI = 4,
    CPUS_PLAP = 5,
};

enum CREDENTIAL_PROVIDER_FIELD_TYPE : int {
    CPFT_INVALID = 0,
    CPFT_LARGE_TEXT = 1,
    CPFT_SMALL_TEXT = 2,
    CPFT_COMMAND_LINK = 3,
    CPFT_EDIT_TEXT = 4,
    CPFT_PASSWORD_TEXT = 5,
    CPFT_TILE_IMAGE = 6,
    CPFT_CHECKBOX = 7,
    CPFT_COMBOBOX = 8,
    CPFT_SUBMIT_BUTTON = 9,
};

enum CREDENTIAL_PROVIDER_FIELD_STATE : int {
    CPFS_HIDDEN = 0,
    CPFS_DISPLAY_IN_SELECTED_TILE = 1,
    CPFS_DISPLAY_IN_DESELECTED_TILE = 2,
    CPFS_DISPLAY_IN_BOTH = 3,
};

enum CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE : int {
    CPFIS_NONE = 0,
    CPFIS_READONLY = 1,
    CPFIS_DISABLED = 2,
    CPFIS_FOCUSED = 3,
};

enum CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE : int {
    CPGSR_NO_CREDENTIAL_NOT_FINISHED = 0,
    CPGSR_NO_CREDENTIAL_FINISHED = 1,
    CPGSR_RETURN_CREDENTIAL_FINISHED = 2,
    CPGSR_RETURN_NO_CREDENTIAL_FINISHED = 3,
};

enum CREDENTIAL_PROVIDER_STATUS_ICON : int {
    CPSI_NONE = 0,
    CPSI_ERROR = 1,
    CPSI_WARNING = 2,
    CPSI_SUCCESS = 3,
};

enum CREDENTIAL_PROVIDER_ACCOUNT_OPTIONS : int {
    CPAO_NONE = 0,
    CPAO_EMPTY_LOCAL = 1,
    CPAO_EMPTY_CONNECTED = 2,
};

enum CREDENTIAL_PROVIDER_CREDENTIAL_FIELD_OPTIONS : int {
    CPCFO_NONE = 0,
    CPCFO_ENABLE_PASSWORD_REVEAL = 1,
    CPCFO_IS_EMAIL_ADDRESS = 2,
    CPCFO_ENABLE_TOUCH_KEYBOARD_AUTO_INVOKE = 4,
};

struct CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR {
    DWORD dwFieldID;
    CREDENTIAL_PROVIDER_FIELD_TYPE cpft;
    LPWSTR pszLabel;
    GUID guidFieldType;
};
static_assert(sizeof(CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR) == 32);
static_assert(offsetof(CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR, cpft) == 4);
static_assert(offsetof(CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR, pszLabel) == 8);
static_assert(offsetof(CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR, guidFieldType) == 16);

struct CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION {
    ULONG ulAuthenticationPackage;
    GUID clsidCredentialProvider;
    ULONG cbSerialization;
    BYTE* rgbSerialization;
};
static_assert(sizeof(CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION) == 32);
static_assert(offsetof(CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION, clsidCredentialProvider) == 4);
static_assert(offsetof(CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION, cbSerialization) == 20);
static_assert(offsetof(CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION, rgbSerialization) == 24);

inline constexpr DWORD CREDENTIAL_PROVIDER_NO_DEFAULT = 0xFFFFFFFF;

// Missing from this toolchain's wincred.h.
inline constexpr DWORD CRED_PACK_PROTECTED_CREDENTIALS = 0x1;
inline constexpr DWORD CRED_PACK_WOW_BUFFER = 0x2;
inline constexpr DWORD CREDUIWIN_USE_V2 = 0x40;
inline constexpr DWORD CREDUIWIN_PREPROMPTING = 0x2000;
inline constexpr DWORD CREDUIWIN_IGNORE_CLOUDAUTHORITY_NAME = 0x40000;
inline constexpr DWORD CREDUIWIN_DOWNLEVEL_HELLO_AS_SMART_CARD = 0x80000000;

inline constexpr CLSID CLSID_PasswordCredentialProvider = {
    0x60b78e88, 0xead8, 0x445c, {0x9c, 0xfd, 0x0b, 0x87, 0xf7, 0x4e, 0xa6, 0xcd}};
inline constexpr CLSID CLSID_SmartcardCredentialProvider = {
    0x8fd7e19c, 0x3bf7, 0x489b, {0xa7, 0x2c, 0x84, 0x6a, 0xb3, 0x67, 0x8c, 0x96}};
inline constexpr PROPERTYKEY PKEY_Identity_UserName = {
    {0xc4322503, 0x78ca, 0x49c6, {0x9a, 0xcc, 0xa6, 0x8e, 0x2a, 0xfd, 0x7b, 0x6b}}, 100};
inline constexpr PROPERTYKEY PKEY_Identity_QualifiedUserName = {
    {0xda520e51, 0xf4e9, 0x4739, {0xac, 0x82, 0x02, 0xe0, 0xa9, 0x5c, 0x90, 0x30}}, 100};

struct ICredentialProviderCredential;

struct ICredentialProviderCredentialEvents : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFieldState(ICredentialProviderCredential*, DWORD field,
                                                    CREDENTIAL_PROVIDER_FIELD_STATE) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFieldInteractiveState(ICredentialProviderCredential*, DWORD field,
                                                               CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFieldString(ICredentialProviderCredential*, DWORD field, PCWSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFieldCheckbox(ICredentialProviderCredential*, DWORD field, BOOL checked,
                                                       PCWSTR label) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFieldBitmap(ICredentialProviderCredential*, DWORD field, HBITMAP bitmap) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFieldComboBoxSelectedItem(ICredentialProviderCredential*, DWORD field,
                                                                   DWORD item) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteFieldComboBoxItem(ICredentialProviderCredential*, DWORD field,
                                                              DWORD item) = 0;
    virtual HRESULT STDMETHODCALLTYPE AppendFieldComboBoxItem(ICredentialProviderCredential*, DWORD field,
                                                              PCWSTR item) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFieldSubmitButton(ICredentialProviderCredential*, DWORD field,
                                                           DWORD adjacentTo) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnCreatingWindow(HWND* owner) = 0;
};
__CRT_UUID_DECL(ICredentialProviderCredentialEvents, 0xfa6fa76b, 0x66b7, 0x4b11, 0x95, 0xf1, 0x86, 0x17, 0x11, 0x18,
                0xe8, 0x16)

struct ICredentialProviderCredentialEvents2 : ICredentialProviderCredentialEvents {
    virtual HRESULT STDMETHODCALLTYPE BeginFieldUpdates() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndFieldUpdates() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFieldOptions(ICredentialProviderCredential*, DWORD field,
                                                      CREDENTIAL_PROVIDER_CREDENTIAL_FIELD_OPTIONS) = 0;
};
__CRT_UUID_DECL(ICredentialProviderCredentialEvents2, 0xb53c00b6, 0x9922, 0x4b78, 0xb1, 0xf4, 0xdd, 0xfe, 0x77, 0x4d,
                0xc3, 0x9b)

struct ICredentialProviderCredential : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Advise(ICredentialProviderCredentialEvents* events) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnAdvise() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSelected(BOOL* autoLogon) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDeselected() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFieldState(DWORD field, CREDENTIAL_PROVIDER_FIELD_STATE*,
                                                    CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStringValue(DWORD field, PWSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBitmapValue(DWORD field, HBITMAP* bitmap) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCheckboxValue(DWORD field, BOOL* checked, PWSTR* label) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSubmitButtonValue(DWORD field, DWORD* adjacentTo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetComboBoxValueCount(DWORD field, DWORD* count, DWORD* selected) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetComboBoxValueAt(DWORD field, DWORD item, PWSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStringValue(DWORD field, PCWSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCheckboxValue(DWORD field, BOOL checked) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetComboBoxSelectedValue(DWORD field, DWORD item) = 0;
    virtual HRESULT STDMETHODCALLTYPE CommandLinkClicked(DWORD field) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE*,
                                                       CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION*, PWSTR* statusText,
                                                       CREDENTIAL_PROVIDER_STATUS_ICON*) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReportResult(LONG status, LONG substatus, PWSTR* statusText,
                                                   CREDENTIAL_PROVIDER_STATUS_ICON*) = 0;
};
__CRT_UUID_DECL(ICredentialProviderCredential, 0x63913a93, 0x40c1, 0x481a, 0x81, 0x8d, 0x40, 0x72, 0xff, 0x8c, 0x70,
                0xcc)

struct ICredentialProviderCredential2 : ICredentialProviderCredential {
    virtual HRESULT STDMETHODCALLTYPE GetUserSid(PWSTR* sid) = 0;
};
__CRT_UUID_DECL(ICredentialProviderCredential2, 0xfd672c54, 0x40ea, 0x4d6e, 0x9b, 0x49, 0xcf, 0xb1, 0xa7, 0x50, 0x7b,
                0xd7)

struct ICredentialProviderCredentialWithFieldOptions : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetFieldOptions(DWORD field, CREDENTIAL_PROVIDER_CREDENTIAL_FIELD_OPTIONS*) = 0;
};
__CRT_UUID_DECL(ICredentialProviderCredentialWithFieldOptions, 0xdbc6fb30, 0xc843, 0x49e3, 0xa6, 0x45, 0x57, 0x3e, 0x6f,
                0x39, 0x44, 0x6a)

struct ICredentialProviderUser : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSid(PWSTR* sid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProviderID(GUID* provider) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStringValue(REFPROPERTYKEY key, PWSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) = 0;
};
__CRT_UUID_DECL(ICredentialProviderUser, 0x13793285, 0x3ea6, 0x40fd, 0xb4, 0x20, 0x15, 0xf4, 0x7d, 0xa4, 0x1f, 0xbb)

struct ICredentialProviderUserArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetProviderFilter(REFGUID provider) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAccountOptions(CREDENTIAL_PROVIDER_ACCOUNT_OPTIONS*) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAt(DWORD index, ICredentialProviderUser** user) = 0;
};
__CRT_UUID_DECL(ICredentialProviderUserArray, 0x90c119ae, 0x0f18, 0x4520, 0xa1, 0xf1, 0x11, 0x43, 0x66, 0xa4, 0x0f,
                0xe8)

struct ICredentialProviderEvents : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CredentialsChanged(UINT_PTR adviseContext) = 0;
};
__CRT_UUID_DECL(ICredentialProviderEvents, 0x34201e5a, 0xa787, 0x41a3, 0xa5, 0xa4, 0xbd, 0x6d, 0xcf, 0x2a, 0x85, 0x4e)

struct ICredentialProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION*) = 0;
    virtual HRESULT STDMETHODCALLTYPE Advise(ICredentialProviderEvents* events, UINT_PTR adviseContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnAdvise() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFieldDescriptorCount(DWORD* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFieldDescriptorAt(DWORD index, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR**) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCredentialCount(DWORD* count, DWORD* defaultIndex,
                                                         BOOL* autoLogonWithDefault) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCredentialAt(DWORD index, ICredentialProviderCredential**) = 0;
};
__CRT_UUID_DECL(ICredentialProvider, 0xd27c3481, 0x5a1c, 0x45b2, 0x8a, 0xaa, 0xc2, 0x0e, 0xbb, 0xe8, 0x22, 0x9e)

struct ICredentialProviderSetUserArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetUserArray(ICredentialProviderUserArray* users) = 0;
};
__CRT_UUID_DECL(ICredentialProviderSetUserArray, 0x095c1484, 0x1c0c, 0x4388, 0x9c, 0x6d, 0x50, 0x0e, 0x61, 0xbf, 0x84,
                0xbd)

struct ICredentialProviderFilter : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Filter(CREDENTIAL_PROVIDER_USAGE_SCENARIO, DWORD flags, GUID* providers,
                                             BOOL* allow, DWORD count) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateRemoteCredential(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* in,
                                                             CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* out) = 0;
};
__CRT_UUID_DECL(ICredentialProviderFilter, 0xa5da53f9, 0xd475, 0x4080, 0xa1, 0x20, 0x91, 0x0c, 0x4a, 0x73, 0x98, 0x80)
