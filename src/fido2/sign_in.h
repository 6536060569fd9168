// The one entry into the security-key subsystem.
#pragma once

#include <windows.h>

#include <string>

#include "platform/ck_string.h"

// Unverified unless it says otherwise: an empty error text is still a failure.
struct SecurityKeyAnswer {
    bool verified = false;
    std::wstring error_text;
};

class VNWebAuthn {
public:
    // One whole assertion: the server's options, the dialog (modal on the calling thread), and the verdict of the
    // server or, where policy allows, of the offline cache. When it returns, every thread that it started has ended.
    static SecurityKeyAnswer Authenticate(HINSTANCE module, HWND parent, const CkString& user_name);
};
