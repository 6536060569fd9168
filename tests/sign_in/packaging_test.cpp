// What an administrator imports. These go into the Wine prefix's real registry, which no other test reads.
#include "tests/support.h"

#include "rig/logon_host.h"

namespace {

void Import(const std::string& file) {
    ASSERT_EQ(std::system(("reg import \"" + (DistFolder() / file).string() + '"').c_str()), 0) << file;
}

// Whether Windows would find the class in its list, and could create it.
template <typename Interface>
std::pair<bool, bool> Registration(const wchar_t* list, const CLSID& classId) {
    UniqueCoString id;
    StringFromCLSID(classId, id.put());
    const std::wstring path =
        std::wstring(LR"(SOFTWARE\Microsoft\Windows\CurrentVersion\Authentication\)") + list + L'\\' + id.get();
    UniqueRegKey key;
    ComPtr<Interface> object;
    return {RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS,
            CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.GetAddressOf())) == S_OK};
}

void ExpectRegistered(bool provider, bool filter) {
    EXPECT_EQ(Registration<ICredentialProvider>(L"Credential Providers", kProviderClassId),
              std::pair(provider, provider));
    EXPECT_EQ(Registration<ICredentialProviderFilter>(L"Credential Provider Filters", kFilterClassId),
              std::pair(filter, filter));
}

TEST(Packaging, TheRegFilesRegisterAndUnregisterEachObject) {
    const std::filesystem::path installed = R"(C:\Program Files\VeltraneID)";
    std::filesystem::remove_all(installed);
    std::filesystem::create_directories(installed);
    std::filesystem::copy(DistFolder() / "VeltraneIdCredProv.dll", installed);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    Import("register-provider.reg");
    ExpectRegistered(true, false);
    Import("register-filter.reg");
    ExpectRegistered(true, true);
    Import("unregister-filter.reg");
    ExpectRegistered(true, false);
    Import("register-filter.reg");
    Import("unregister-provider.reg");
    ExpectRegistered(false, false);
    CoUninitialize();
}

TEST(Packaging, TheSettingsExampleImports) {
    constexpr wchar_t kKey[] = LR"(SOFTWARE\VeltraneId\CredProv)";
    Import("settings-example.reg");
    wchar_t folder[MAX_PATH] = {};
    DWORD size = sizeof folder;
    RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"TraceFilePath", RRF_RT_REG_SZ, nullptr, folder, &size);
    EXPECT_STREQ(folder, LR"(C:\ProgramData\VeltraneID)");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
}

}  // namespace
