#include "rig/logon_host.h"

#include "platform/text.h"
#include "rig/hex.h"

namespace rig {
namespace {

HMODULE LoadProvider() {
    HMODULE dll = LoadLibraryW((DistFolder() / "VeltraneIdCredProv.dll").c_str());
    if (dll == nullptr) throw std::runtime_error("the DLL does not load: error " + std::to_string(GetLastError()));
    return dll;
}

void ReadFieldDescriptors(ICredentialProvider& provider) {
    DWORD count = 0;
    Require(provider.GetFieldDescriptorCount(&count), "GetFieldDescriptorCount");
    for (DWORD index = 0; index < count; ++index) {
        UniqueCoTaskMem<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR> descriptor;
        Require(provider.GetFieldDescriptorAt(index, descriptor.put()), "GetFieldDescriptorAt");
        CoTaskMemFree(descriptor->pszLabel);
    }
}

}  // namespace

void Require(HRESULT hr, const char* call) {
    if (FAILED(hr)) throw std::runtime_error(std::string(call) + " failed with " + CodeText(hr));
}

std::filesystem::path DistFolder() {
    const wchar_t* folder = _wgetenv(L"RIG_DIST");
    if (folder == nullptr) throw std::runtime_error("RIG_DIST is not set: run this program through scripts/with-rig");
    return std::filesystem::path(folder).make_preferred();
}

ComPtr<UserArray> MakeUserArray(const std::vector<std::string>& names, CREDENTIAL_PROVIDER_ACCOUNT_OPTIONS options) {
    auto array = MakeComObject<UserArray>();
    array->options = options;
    for (const std::string& name : names) array->users.emplace_back(MakeComObject<User>())->name = Widen(name, CP_UTF8);
    return array;
}

LogonHost::LogonHost()
    : _dll(LoadProvider()),
      _window(CreateWindowW(L"Static", L"Logon screen", WS_POPUP, 0, 0, 1000, 700, nullptr, nullptr, nullptr, nullptr)),
      machine(dll()) {}

Tile LogonHost::OtherUserTile(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, DWORD flags) {
    return FirstTile(scenario, flags, MakeUserArray({}, CPAO_EMPTY_LOCAL));
}

Tile LogonHost::UserTile(const std::string& user, CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario) {
    return FirstTile(scenario, 0, MakeUserArray({user}, CPAO_NONE));
}

Tile LogonHost::FirstTile(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, DWORD flags, const ComPtr<UserArray>& users) {
    ComPtr<ICredentialProviderCredential> credential;
    Require(OpenProvider(scenario, flags, users.Get())->GetCredentialAt(0, &credential), "GetCredentialAt");
    return {credential, scenario, machine.accounts, window()};
}

ComPtr<ICredentialProvider> LogonHost::OpenProvider(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, DWORD flags,
                                                    UserArray* users, DWORD* tileCount) {
    auto provider = Create<ICredentialProvider>();
    Require(provider->SetUsageScenario(scenario, flags), "SetUsageScenario");
    ComPtr<ICredentialProviderSetUserArray> receiver;
    Require(provider.As(&receiver), "QueryInterface");
    Require(receiver->SetUserArray(users), "SetUserArray");
    provider->Advise(nullptr, 0);
    ReadFieldDescriptors(*provider.Get());

    DWORD count = 0;
    DWORD defaultIndex = 0;
    BOOL autoLogon = TRUE;
    Require(provider->GetCredentialCount(&count, &defaultIndex, &autoLogon), "GetCredentialCount");
    if (defaultIndex != CREDENTIAL_PROVIDER_NO_DEFAULT || autoLogon) {
        throw std::runtime_error("the provider names a default tile");
    }
    if (tileCount != nullptr) *tileCount = count;
    return provider;
}

ComPtr<IClassFactory> LogonHost::Factory(const CLSID& classId) const {
    ComPtr<IClassFactory> factory;
    Require(Export<decltype(DllGetClassObject)>("DllGetClassObject")(classId, IID_PPV_ARGS(factory.GetAddressOf())),
            "DllGetClassObject");
    return factory;
}

}  // namespace rig
