// The small services that a sign-in needs besides the server's commands.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/ck_string.h"
#include "platform/unique_handle.h"

// A user name taken apart. After a successful split both texts are present, though either may be empty.
struct AccountName {
    UniqueCoString domain;
    UniqueCoString user;
};

class VNUtil {
public:
    enum class DigestEncoding { hex, base64 };

    // Asks Windows about a password. A refusal leaves Windows' code and message, and raises an event.
    static bool AuthenticateUser(const wchar_t* domain, const wchar_t* user, const wchar_t* password, bool interactive,
                                 CkString& errorText, DWORD& errorCode);

    // Takes "DOMAIN\user", "user@domain" or a bare name, which gets `defaultDomain`, or "." when that is empty.
    static HRESULT SplitDomainAndUsernameEx(std::wstring_view qualifiedUserName, AccountName& name, bool forceLocalAuth,
                                            std::wstring_view defaultDomain);

    static std::optional<CkString> Sha256(std::string_view text, DigestEncoding encoding);
    static std::optional<std::wstring> GetLocalComputerName();
    static bool IsMfaServerReachable();

    // Whether the user's session grace period is running (session_file.cpp).
    static bool IsSessionValid(const CkString& user);

    // The ciphers of the offline caches (offline/ciphers.cpp). Plain texts are ANSI bytes, cipher texts Base64.
    static std::optional<std::string> EncryptForCache(std::string_view text);
    static std::optional<SecretString> DecryptFromCache(std::string_view text);
    static std::optional<std::string> Enc256(std::string_view plain, const CkString& keyHex);
    static std::optional<SecretString> Dec256(std::string_view cipherText, const CkString& keyHex);

    // The legacy cipher's run-time key, made from the computer's name.
    static std::optional<CkString> Brownie();
};
