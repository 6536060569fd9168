// The credential provider: one tile for each of the host's users, and one for any other user. It decides no sign-in.
#pragma once

#include <vector>

#include "platform/bytes.h"
#include "provider/tile/credential.h"

class VeltraneIdProvider final : public ComObject<ICredentialProvider, ICredentialProviderSetUserArray> {
public:
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // ICredentialProvider
    IFACEMETHODIMP SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, DWORD flags) override;
    IFACEMETHODIMP SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* pcpcs) override;
    IFACEMETHODIMP Advise(ICredentialProviderEvents* events, UINT_PTR adviseContext) override;
    IFACEMETHODIMP UnAdvise() override;
    IFACEMETHODIMP GetFieldDescriptorCount(DWORD* count) override;
    IFACEMETHODIMP GetFieldDescriptorAt(DWORD index, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** descriptor) override;
    IFACEMETHODIMP GetCredentialCount(DWORD* count, DWORD* defaultIndex, BOOL* autoLogonWithDefault) override;
    IFACEMETHODIMP GetCredentialAt(DWORD index, ICredentialProviderCredential** credential) override;

    // ICredentialProviderSetUserArray
    IFACEMETHODIMP SetUserArray(ICredentialProviderUserArray* users) override;

private:
    bool KeepSerialization(ByteView buffer);
    void _EnumerateCredentials();
    void _ReleaseEnumeratedCredentials();
    bool AppendTile(ICredentialProviderUser* user);
    CREDENTIAL_PROVIDER_ACCOUNT_OPTIONS AccountOptions() const;
    DWORD CountTiles() const;

    ModuleReference _module;
    std::vector<ComPtr<VeltraneIdCredential>> _rgpCredentials;  // a tile that could not be built leaves a null slot
    bool _fRecreateCredentials = false;
    CREDENTIAL_PROVIDER_USAGE_SCENARIO _cpus = CPUS_INVALID;
    ComPtr<ICredentialProviderUserArray> _pCredProviderUserArray;
    DWORD _dwCredUiFlags = 0;
    SecretBytes _pSerializationCopy;  // unpacked in place
};
