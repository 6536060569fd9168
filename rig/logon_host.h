// Plays LogonUI and CredUI: loads the built DLL, and talks to it through COM only.
#pragma once

#include "rig/tile.h"
#include "rig/user_array.h"

namespace rig {

inline constexpr CLSID kProviderClassId = {
    0xb07dbc39, 0x6e19, 0x4e60, {0x9c, 0xc3, 0x3c, 0x8a, 0x88, 0x17, 0xe0, 0xe2}};
inline constexpr CLSID kFilterClassId = {0x466285c7, 0xbbf8, 0x4874, {0xb9, 0xa7, 0x89, 0x8c, 0xfd, 0x27, 0x83, 0x7f}};

// Throws unless the call succeeded.
void Require(HRESULT hr, const char* call);

// build/dist, which scripts/with-rig leaves in RIG_DIST.
std::filesystem::path DistFolder();

ComPtr<UserArray> MakeUserArray(const std::vector<std::string>& names, CREDENTIAL_PROVIDER_ACCOUNT_OPTIONS options);

class LogonHost {
    struct Apartment {
        Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
        ~Apartment() { CoUninitialize(); }
    };

    Apartment _apartment;
    UniqueHandle<HMODULE, FreeLibrary> _dll;
    UniqueHandle<HWND, DestroyWindow> _window;

public:
    LogonHost();

    // Each goes through the host's whole order of calls with a new provider, and selects the tile.
    Tile OtherUserTile(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario = CPUS_LOGON, DWORD flags = 0);
    Tile UserTile(const std::string& user, CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario = CPUS_LOGON);

    // The same order of calls up to the count of tiles, which builds them.
    ComPtr<ICredentialProvider> OpenProvider(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, DWORD flags, UserArray* users,
                                             DWORD* tileCount = nullptr);

    template <typename Interface>
    ComPtr<Interface> Create(const CLSID& classId = kProviderClassId) {
        ComPtr<Interface> object;
        Require(Factory(classId)->CreateInstance(nullptr, IID_PPV_ARGS(object.GetAddressOf())), "CreateInstance");
        return object;
    }

    template <typename Function>
    Function* Export(const char* name) const {
        return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(dll(), name)));
    }

    ComPtr<IClassFactory> Factory(const CLSID& classId = kProviderClassId) const;
    bool CanUnload() const { return Export<HRESULT()>("DllCanUnloadNow")() == S_OK; }
    HMODULE dll() const { return _dll.get(); }
    HWND window() const { return _window.get(); }

    Machine machine;

private:
    Tile FirstTile(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario, DWORD flags, const ComPtr<UserArray>& users);
};

}  // namespace rig
