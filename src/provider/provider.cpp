#include "provider/provider.h"

#include "client/log/guard.h"
#include "client/offline/client_lib.h"
#include "fido2/offline/cache.h"
#include "platform/text.h"
#include "platform/unique_handle.h"
#include "provider/serialization/credui.h"
#include "provider/serialization/kerberos.h"
#include "provider/serialization/negotiate.h"
#include "provider/usage.h"

namespace {

constexpr char kRelease[] = "2026.2_FIdo2Offline";

}  // namespace

HRESULT VeltraneIdProvider::QueryInterface(REFIID riid, void** ppv) {
    return QueryAmong<ICredentialProvider, ICredentialProviderSetUserArray>(riid, ppv);
}

HRESULT VeltraneIdProvider::SetUsageScenario(CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus, DWORD flags) {
    LOG_TRACE("START");
    _cpus = cpus;
    _dwCredUiFlags = flags;
    DisplayUsageFlag(flags);
    if (!IsSupportedScenario(cpus)) return cpus == CPUS_PLAP ? E_NOTIMPL : E_INVALIDARG;

    LOG_TRACE("Handling Request: %s.", ScenarioName(cpus));
    return GuardCom([&] {
        CVeltraneClientLib::InvalidateOtpCacheIfDisabled();
        VNFido2OfflineCache::InvalidateCacheIfDisabled();
        _fRecreateCredentials = true;
        return S_OK;
    });
}

HRESULT VeltraneIdProvider::SetSerialization(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION* pcpcs) {
    return GuardCom([&] {
        // A CredUI caller may hand in what another provider made.
        const bool credUi = _cpus == CPUS_CREDUI;
        if (pcpcs == nullptr || (pcpcs->clsidCredentialProvider != CLSID_CVeltraneIdCredentialProvider && !credUi)) {
            return E_INVALIDARG;
        }

        ULONG negotiate = 0;
        if (const HRESULT hr = RetrieveNegotiateAuthPackage(negotiate); FAILED(hr)) return hr;
        const bool isNegotiate = pcpcs->ulAuthenticationPackage == negotiate;
        if (isNegotiate && pcpcs->rgbSerialization != nullptr &&
            KeepSerialization({pcpcs->rgbSerialization, pcpcs->cbSerialization})) {
            return S_OK;
        }

        if (credUi && (_dwCredUiFlags & CREDUIWIN_IN_CRED_ONLY) != 0) return E_INVALIDARG;
        if (credUi && (_dwCredUiFlags & CREDUIWIN_AUTHPACKAGE_ONLY) != 0) return isNegotiate ? S_FALSE : E_INVALIDARG;
        return S_OK;
    });
}

bool VeltraneIdProvider::KeepSerialization(ByteView buffer) {
    if (!IsInteractiveLogonWithUserName(buffer)) return false;

    SecretBytes copy;
    if (_cpus != CPUS_CREDUI || (_dwCredUiFlags & CREDUIWIN_PACK_32_WOW) == 0) {
        copy.assign(buffer.begin(), buffer.end());
    } else if (FAILED(KerbInteractiveUnlockLogonRepackNative(buffer, copy))) {
        return false;
    }
    _pSerializationCopy = std::move(copy);
    KerbInteractiveUnlockLogonUnpackInPlace(_pSerializationCopy);
    return true;
}

HRESULT VeltraneIdProvider::Advise(ICredentialProviderEvents* /*events*/, UINT_PTR /*adviseContext*/) {
    LOG_INFO("Release: %s. Build Date[%s_%s].", kRelease, __DATE__, __TIME__);
    LOG_INFO("IsRdpSession: %s.", BoolText(GetSystemMetrics(SM_REMOTESESSION) != 0));
    return E_NOTIMPL;
}

HRESULT VeltraneIdProvider::UnAdvise() {
    return E_NOTIMPL;
}

HRESULT VeltraneIdProvider::GetFieldDescriptorCount(DWORD* count) {
    *count = SFI_NUM_FIELDS;
    return S_OK;
}

HRESULT VeltraneIdProvider::GetFieldDescriptorAt(DWORD index, CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR** descriptor) {
    *descriptor = nullptr;
    if (index >= SFI_NUM_FIELDS) {
        LOG_TRACE("dwIndex: %d Invalid", static_cast<int>(index));
        return E_INVALIDARG;
    }

    const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR& source = g_TileFieldDescriptors[index];
    UniqueCoTaskMem<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR> copy(
        static_cast<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR*>(CoTaskMemAlloc(sizeof source)));
    if (!copy) return E_OUTOFMEMORY;
    *copy.get() = source;
    if (const HRESULT hr = SHStrDupW(source.pszLabel, &copy->pszLabel); FAILED(hr)) return hr;
    *descriptor = copy.release();
    return S_OK;
}

HRESULT VeltraneIdProvider::GetCredentialCount(DWORD* count, DWORD* defaultIndex, BOOL* autoLogonWithDefault) {
    *defaultIndex = CREDENTIAL_PROVIDER_NO_DEFAULT;
    *autoLogonWithDefault = FALSE;
    *count = Guard<DWORD>(0, [&] {
        if (std::exchange(_fRecreateCredentials, false)) {
            _ReleaseEnumeratedCredentials();
            if (IsSupportedScenario(_cpus)) _EnumerateCredentials();
        }
        return CountTiles();
    });
    return S_OK;
}

HRESULT VeltraneIdProvider::GetCredentialAt(DWORD index, ICredentialProviderCredential** credential) {
    if (credential == nullptr) return E_INVALIDARG;
    *credential = nullptr;
    if (index >= _rgpCredentials.size() || !_rgpCredentials[index]) return E_INVALIDARG;
    return _rgpCredentials[index]->QueryInterface(IID_PPV_ARGS(credential));
}

HRESULT VeltraneIdProvider::SetUserArray(ICredentialProviderUserArray* users) {
    _pCredProviderUserArray = users;
    return S_OK;
}

// From the user array rather than from the tiles, so that a tile that failed does not shift the others.
DWORD VeltraneIdProvider::CountTiles() const {
    LOG_AS("VeltraneIdProvider::GetCredentialCount");
    if (!_pCredProviderUserArray) {
        LOG_TRACE("_pCredProviderUserArray->GetCount() = null.");
        return 0;
    }
    const bool otherUser = AccountOptions() != CPAO_NONE;
    DWORD users = 0;
    if (FAILED(_pCredProviderUserArray->GetCount(&users))) {
        LOG_TRACE("_pCredProviderUserArray->GetCount(%d) failed.", static_cast<int>(users));
        return 1;
    }
    if (otherUser) LOG_TRACE("Adding Other User to count..");
    return users + (otherUser ? 1 : 0);
}

CREDENTIAL_PROVIDER_ACCOUNT_OPTIONS VeltraneIdProvider::AccountOptions() const {
    CREDENTIAL_PROVIDER_ACCOUNT_OPTIONS options = CPAO_NONE;
    return SUCCEEDED(_pCredProviderUserArray->GetAccountOptions(&options)) ? options : CPAO_NONE;
}

void VeltraneIdProvider::_EnumerateCredentials() {
    if (!_pCredProviderUserArray) return;
    const CREDENTIAL_PROVIDER_ACCOUNT_OPTIONS options = AccountOptions();
    LOG_TRACE("GetAccountOptions(): %d.", options);
    DWORD count = 0;
    if (FAILED(_pCredProviderUserArray->GetCount(&count))) count = 0;
    LOG_TRACE("User count: %d.", static_cast<int>(count));

    for (DWORD index = 0; index < count; ++index) {
        ComPtr<ICredentialProviderUser> user;
        if (FAILED(_pCredProviderUserArray->GetAt(index, &user)) || !user) continue;
        UniqueCoString name;
        user->GetStringValue(PKEY_Identity_UserName, name.put());
        LOG_TRACE("User: %s.", ToAnsi(ViewOf(name.get())).c_str());
        if (!AppendTile(user.Get())) LOG_TRACE("FAILED.");
    }
    if (options != CPAO_NONE) {
        LOG_TRACE("Creating Other user.");
        if (!AppendTile(nullptr)) LOG_TRACE("Other user FAILED.");
    }
}

bool VeltraneIdProvider::AppendTile(ICredentialProviderUser* user) {
    const ComPtr<VeltraneIdCredential> tile = MakeComObject<VeltraneIdCredential>();
    const bool built = tile && SUCCEEDED(tile->Initialize(_cpus, g_TileFieldDescriptors.data(),
                                                          g_TileFieldStatePairs.data(), user, _dwCredUiFlags));
    _rgpCredentials.emplace_back(built ? tile.Get() : nullptr);
    return built;
}

void VeltraneIdProvider::_ReleaseEnumeratedCredentials() {
    _rgpCredentials.clear();
}
