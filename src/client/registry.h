// The module's registry key: settings under HKEY_LOCAL_MACHINE, caches under the host account's HKEY_CURRENT_USER.
//
// These readers cache nothing, so a changed setting holds from the next read; only a tile keeps the few that it reads
// at its set-up. All texts are in the ANSI code page.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ck_string.h"

// What a push shows on the user's phone.
struct PushParams {
    CkString appName;
    CkString reason;
    CkString relyingPartyUrl;
};

struct ApiCredentials {
    CkString token;
    CkString key;
};

// Both as decimal text; "0" stands for "none".
struct SessionParams {
    std::string seconds;
    std::string lastLogin;
};

class VNRegistry {
public:
    // A text value that fits `bufferSize` bytes with its terminator. Any other value counts as missing, and is never
    // cut to size. It writes no log line, because the log reads its own settings through it.
    static std::optional<std::string> ReadRegistryText(const char* name, size_t bufferSize = 256);

    // The same, with `fallbackName` read in place of a missing `name`. The key is opened once, which matters to the
    // log: it asks this for every line, written or not.
    static std::optional<std::string> ReadEitherRegistryText(const char* name, const char* fallbackName,
                                                             size_t bufferSize);

    // The bytes before the first zero of a value of any type that fits `bufferSize` bytes.
    static std::optional<std::string> ReadRegistryValueOfAnyType(const char* name, size_t bufferSize);

    // "1" is true, any other single character false, and everything else the default.
    static bool ReadRegistryBool(const char* name, bool defaultValue);
    static bool ReadRegistryFlag(const char* name);

    static int ReadConnectionTimeoutSeconds();
    static ApiCredentials ReadApiCredentials();
    static bool CheckServerAPIConfigParamters();
    static PushParams ReadRegistryPushParams();
    static std::vector<GUID> ReadCredProvWhiteListAsGuids();

    // "SessionSeconds", and the last sign-in that the user's session file vouches for (session_file.cpp).
    static SessionParams ReadRegistrySessionParams(const CkString& user);

    static std::optional<std::string> ReadUserRegistryString(const char* name);
    static bool WriteUserRegistryString(const char* name, const std::string& data);
};
