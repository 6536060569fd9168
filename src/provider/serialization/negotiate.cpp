#include "provider/serialization/negotiate.h"

#include <ntsecapi.h>

#include <algorithm>

#include "platform/unique_handle.h"
#include "provider/module.h"

HRESULT RetrieveNegotiateAuthPackage(ULONG& package) {
    UniqueHandle<HANDLE, LsaDeregisterLogonProcess> lsa;
    NTSTATUS status = LsaConnectUntrusted(lsa.put());
    if (status == 0) {
        char text[] = "Negotiate";
        LSA_STRING name{sizeof text - 1, sizeof text, text};
        status = LsaLookupAuthenticationPackage(lsa.get(), &name, &package);
    }
    return status == 0 ? S_OK : HRESULT_FROM_NT(status);
}

// The allocation comes last, so that no failure has a block with a password in it to free.
HRESULT HandOverToNegotiate(ByteView packed, CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization) {
    ULONG package = 0;
    if (const HRESULT hr = RetrieveNegotiateAuthPackage(package); hr != S_OK) return FAILED(hr) ? hr : E_FAIL;

    auto* buffer = static_cast<BYTE*>(CoTaskMemAlloc(packed.size()));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    std::ranges::copy(packed, buffer);
    serialization = {package, CLSID_CVeltraneIdCredentialProvider, static_cast<ULONG>(packed.size()), buffer};
    return S_OK;
}
