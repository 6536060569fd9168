// The events interface that the password-reset provider gets: it may learn the logon window, and change no field.
#pragma once

#include "platform/com_object.h"
#include "platform/credential_provider.h"

class CAdaxesCredentialProverEvents final : public ComObject<ICredentialProviderCredentialEvents2> {
    using Credential = ICredentialProviderCredential;

public:
    HWND parentWindow = nullptr;

    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return QueryAmong<ICredentialProviderCredentialEvents2>(riid, ppv);
    }

    IFACEMETHODIMP OnCreatingWindow(HWND* owner) override {
        *owner = parentWindow;
        return S_OK;
    }

    IFACEMETHODIMP SetFieldState(Credential*, DWORD, CREDENTIAL_PROVIDER_FIELD_STATE) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetFieldInteractiveState(Credential*, DWORD, CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE) override {
        return E_NOTIMPL;
    }
    IFACEMETHODIMP SetFieldString(Credential*, DWORD, PCWSTR) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetFieldCheckbox(Credential*, DWORD, BOOL, PCWSTR) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetFieldBitmap(Credential*, DWORD, HBITMAP) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetFieldComboBoxSelectedItem(Credential*, DWORD, DWORD) override { return E_NOTIMPL; }
    IFACEMETHODIMP DeleteFieldComboBoxItem(Credential*, DWORD, DWORD) override { return E_NOTIMPL; }
    IFACEMETHODIMP AppendFieldComboBoxItem(Credential*, DWORD, PCWSTR) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetFieldSubmitButton(Credential*, DWORD, DWORD) override { return E_NOTIMPL; }
    IFACEMETHODIMP BeginFieldUpdates() override { return E_NOTIMPL; }
    IFACEMETHODIMP EndFieldUpdates() override { return E_NOTIMPL; }
    IFACEMETHODIMP SetFieldOptions(Credential*, DWORD, CREDENTIAL_PROVIDER_CREDENTIAL_FIELD_OPTIONS) override {
        return E_NOTIMPL;
    }
};
