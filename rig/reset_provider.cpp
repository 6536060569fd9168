/*
 * Puts a small credential provider into this process through COM, with failures and empty answers
 * on demand. The factory makes a Provider, which hands out a Credential; both take their behaviour
 * from the ResetProvider behind g_settings and record there what happens to them. So one
 * ResetProvider may exist at a time, and it must outlive the objects made from it, whose
 * destructors still write to it.
 */
#include "rig/reset_provider.h"

namespace rig {
namespace {

constexpr CLSID kClassId = {0xFBB91FEC, 0xA651, 0x4A42, {0xBE, 0xA4, 0x6B, 0x78, 0xEB, 0x77, 0x2F, 0xFA}};

ResetProvider* g_settings = nullptr;

// Callers pass __func__, the bare method name, so failingCall is written without a class:
// "GetCredentialAt", for instance.
HRESULT ResultOf(const char* call) {
    return g_settings->failingCall == call ? E_FAIL : S_OK;
}

// False for a failing and for an empty call alike. The caller then returns ResultOf, which tells
// them apart: with emptyCall at "GetCredentialAt", that method gives S_OK and a null pointer; with
// failingCall, E_FAIL and a null pointer.
bool Delivers(const char* call) {
    return SUCCEEDED(ResultOf(call)) && g_settings->emptyCall != call;
}

// Counts the providers and credentials alive, so a count above 0 after the caller has let go shows
// a leaked reference. The factory stays out of the count, because COM holds it for as long as it
// is registered.
template <typename Interface>
class Counted : public ComObject<Interface> {
public:
    Counted() { ++g_settings->liveObjects; }
    ~Counted() override { --g_settings->liveObjects; }
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return this->template QueryAmong<Interface>(riid, ppv);
    }
};

class Credential final : public Counted<ICredentialProviderCredential> {
public:
    IFACEMETHODIMP Advise(ICredentialProviderCredentialEvents* events) override {
        // An "empty" Advise reports success but keeps no events. Otherwise the reference is held
        // until this object dies, as UnAdvise does nothing.
        if (Delivers(__func__)) _events = events;
        return ResultOf(__func__);
    }

    IFACEMETHODIMP CommandLinkClicked(DWORD field) override {
        // Recorded before the result is chosen, so a click that is told to fail still counts.
        g_settings->clicks.push_back(field);
        // Null when Advise was not called or did not deliver.
        if (_events) {
            // Keeps the window that the caller offers as owner, for a test to compare.
            _events->OnCreatingWindow(&g_settings->parentWindow);
            _events->SetFieldString(this, 2, L"This must not reach the screen");
        }
        return ResultOf(__func__);
    }

    // From here on the methods leave their outputs untouched, so a caller must go by the result
    // before it reads any.
    IFACEMETHODIMP UnAdvise() override { return E_NOTIMPL; }
    IFACEMETHODIMP SetSelected(BOOL*) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetDeselected() override { return E_NOTIMPL; }
    IFACEMETHODIMP GetFieldState(DWORD, CREDENTIAL_PROVIDER_FIELD_STATE*,
                                 CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE*) override {
        return E_NOTIMPL;
    }
    IFACEMETHODIMP GetStringValue(DWORD, PWSTR*) override { return E_NOTIMPL; }
    IFACEMETHODIMP GetBitmapValue(DWORD, HBITMAP*) override { return E_NOTIMPL; }
    IFACEMETHODIMP GetCheckboxValue(DWORD, BOOL*, PWSTR*) override { return E_NOTIMPL; }
    IFACEMETHODIMP GetSubmitButtonValue(DWORD, DWORD*) override { return E_NOTIMPL; }
    IFACEMETHODIMP GetComboBoxValueCount(DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
    IFACEMETHODIMP GetComboBoxValueAt(DWORD, DWORD, PWSTR*) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetStringValue(DWORD, PCWSTR) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetCheckboxValue(DWORD, BOOL) override { return E_NOTIMPL; }
    IFACEMETHODIMP SetComboBoxSelectedValue(DWORD, DWORD) override { return E_NOTIMPL; }
    IFACEMETHODIMP GetSerialization(CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE*,
                                    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION*, PWSTR*,
                                    CREDENTIAL_PROVIDER_STATUS_ICON*) override {
        return E_NOTIMPL;
    }
    IFACEMETHODIMP ReportResult(LONG, LONG, PWSTR*, CREDENTIAL_PROVIDER_STATUS_ICON*) override { return E_NOTIMPL; }

private:
    ComPtr<ICredentialProviderCredentialEvents> _events;
};

class Provider final : public Counted<ICredentialProvider> {
public:
    IFACEMETHODIMP SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, DWORD) override {
        // E_NOTIMPL is how a provider declines a scenario; failingCall bears on logon alone.
        return scenario == CPUS_LOGON ? ResultOf(__func__) : E_NOTIMPL;
    }

    // The count is written even when the call is to fail, so the result is the only sign of
    // failure.
    IFACEMETHODIMP GetFieldDescriptorCount(DWORD* count) override {
        *count = g_settings->fieldCount;
        return ResultOf(__func__);
    }

    // Ids start at 100 so that they differ from indexes. With two fields the last has index 1 and
    // id 101; a caller that mixes them up leaves a 1 in `clicks`.
    IFACEMETHODIMP GetFieldDescriptorAt(DWORD index, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** descriptor) override {
        *descriptor = nullptr;
        if (!Delivers(__func__)) return ResultOf(__func__);
        *descriptor = static_cast<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR*>(CoTaskMemAlloc(sizeof **descriptor));
        **descriptor = {100 + index, CPFT_COMMAND_LINK, nullptr, {}};
        // The last field alone bears lastLabel. If that is null, pszLabel keeps the null set above
        // and the call still succeeds.
        const wchar_t* label = index + 1 == g_settings->fieldCount ? g_settings->lastLabel : L"Another field";
        // The label is a second allocation, which the caller frees apart from the descriptor.
        return label != nullptr ? SHStrDupW(label, &(*descriptor)->pszLabel) : S_OK;
    }

    IFACEMETHODIMP GetCredentialCount(DWORD* count, DWORD*, BOOL*) override {
        *count = 1;
        return ResultOf(__func__);
    }

    IFACEMETHODIMP GetCredentialAt(DWORD, ICredentialProviderCredential** credential) override {
        *credential = nullptr;
        return Delivers(__func__) ? CreateComObject<Credential>(IID_PPV_ARGS(credential)) : ResultOf(__func__);
    }

    IFACEMETHODIMP SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION*) override { return E_NOTIMPL; }
    IFACEMETHODIMP Advise(ICredentialProviderEvents*, UINT_PTR) override { return E_NOTIMPL; }
    IFACEMETHODIMP UnAdvise() override { return E_NOTIMPL; }
};

class Factory final : public ComObject<IClassFactory> {
public:
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return QueryAmong<IClassFactory>(riid, ppv); }
    IFACEMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        return CreateComObject<Provider>(riid, ppv);
    }
    IFACEMETHODIMP LockServer(BOOL) override { return S_OK; }
};

}  // namespace

ResetProvider::ResetProvider() {
    // Comes before the registration, because the objects use the settings from their constructors
    // on.
    g_settings = this;
    // COM takes its own reference to the factory, so the temporary pointer may go at the end of
    // this statement.
    CoRegisterClassObject(kClassId, MakeComObject<Factory>().Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &_registration);
}

ResetProvider::~ResetProvider() {
    // Revoked first, so that COM can make no further provider once the settings are gone.
    CoRevokeClassObject(_registration);
    g_settings = nullptr;
}

}  // namespace rig
