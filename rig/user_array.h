// The users that the logon screen offers to a provider.
#pragma once

#include <string>
#include <vector>

#include "platform/com_object.h"
#include "platform/credential_provider.h"

namespace rig {

// A user of the domain CONTOSO.
class User final : public ComObject<ICredentialProviderUser> {
public:
    std::wstring name;
    HRESULT sidResult = S_OK;

    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return QueryAmong<ICredentialProviderUser>(riid, ppv);
    }
    IFACEMETHODIMP GetProviderID(GUID*) override { return E_NOTIMPL; }
    IFACEMETHODIMP GetValue(REFPROPERTYKEY, PROPVARIANT*) override { return E_NOTIMPL; }
    IFACEMETHODIMP GetSid(PWSTR* sid) override {
        return FAILED(sidResult) ? sidResult : SHStrDupW(L"S-1-5-21-1-2-3-1001", sid);
    }

    IFACEMETHODIMP GetStringValue(REFPROPERTYKEY key, PWSTR* text) override {
        if (key.fmtid == PKEY_Identity_UserName.fmtid) return SHStrDupW(name.c_str(), text);
        if (key.fmtid == PKEY_Identity_QualifiedUserName.fmtid) return SHStrDupW((L"CONTOSO\\" + name).c_str(), text);
        return E_INVALIDARG;
    }
};

class UserArray final : public ComObject<ICredentialProviderUserArray> {
public:
    std::vector<ComPtr<User>> users;
    CREDENTIAL_PROVIDER_ACCOUNT_OPTIONS options = CPAO_NONE;

    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return QueryAmong<ICredentialProviderUserArray>(riid, ppv);
    }
    IFACEMETHODIMP SetProviderFilter(REFGUID) override { return E_NOTIMPL; }

    IFACEMETHODIMP GetAccountOptions(CREDENTIAL_PROVIDER_ACCOUNT_OPTIONS* result) override {
        *result = options;
        return S_OK;
    }

    IFACEMETHODIMP GetCount(DWORD* count) override {
        *count = static_cast<DWORD>(users.size());
        return S_OK;
    }

    IFACEMETHODIMP GetAt(DWORD index, ICredentialProviderUser** user) override {
        return index < users.size() ? users[index]->QueryInterface(IID_PPV_ARGS(user)) : E_INVALIDARG;
    }
};

}  // namespace rig
