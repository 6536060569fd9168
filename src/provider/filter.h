// The provider filter, which keeps the password-only tile, and every other way around ours, off the logon screen.
#pragma once

#include "platform/com_object.h"
#include "platform/credential_provider.h"
#include "provider/module.h"

class VeltraneIdProviderFilter final : public ComObject<ICredentialProviderFilter> {
public:
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    IFACEMETHODIMP Filter(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, DWORD flags, GUID* providers, BOOL* allow,
                          DWORD count) override;
    IFACEMETHODIMP UpdateRemoteCredential(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* in,
                                          CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* out) override;

private:
    ModuleReference _module;
};
