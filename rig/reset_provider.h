// A credential provider with a password-reset link, registered in this process under the class id that the tile tries.
#pragma once

#include <string>
#include <vector>

#include "platform/com_object.h"
#include "platform/credential_provider.h"

namespace rig {

class ResetProvider {
public:
    ResetProvider();
    ResetProvider(const ResetProvider&) = delete;
    ~ResetProvider();

    // How it behaves.
    DWORD fieldCount = 2;
    const wchar_t* lastLabel = L"AdaxesResetPassword";
    std::string failingCall;  // the name of a method that returns E_FAIL
    std::string emptyCall;    // the name of a method that returns S_OK and a null pointer

    // What it has seen.
    int liveObjects = 0;
    std::vector<DWORD> clicks;
    HWND parentWindow = nullptr;

private:
    DWORD _registration = 0;
};

}  // namespace rig
