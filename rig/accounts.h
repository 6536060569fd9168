// Windows' side of a sign-in: an account table, the machine's identity, password protection and the LSA.
#pragma once

#include <string>

#include "platform/credential_provider.h"
#include "rig/import_overrides.h"

namespace rig {

struct Account {
    std::wstring domain;
    std::wstring user;
    std::wstring password;
    bool mustChangePassword = false;
};

struct LsaVerdict {
    LONG status;
    std::wstring account;  // "DOMAIN\user", as the buffer names it
    bool passwordChange = false;
};

class Accounts {
public:
    static constexpr ULONG kNegotiatePackage = 7;
    static constexpr wchar_t kComputerName[] = L"WORKSTATION1";

    explicit Accounts(HMODULE module);

    // Judges what a tile returned, by the documented layouts and with no code of the DLL. Throws for a malformed
    // buffer.
    LsaVerdict Judge(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization,
                     CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario);

    // What CredProtectW and CredPackAuthenticationBufferW make here.
    static std::wstring Protect(std::wstring_view password);
    static std::string PackForCredUi(DWORD flags, std::wstring_view user, std::wstring_view password);

    std::vector<Account> table;
    std::wstring joinedDomain = L"CONTOSO";    // empty for a workgroup machine
    std::vector<std::wstring> passwordChecks;  // whom LogonUserW was asked about

private:
    void StandInForIdentity();
    void StandInForPacking();
    Account* Find(std::wstring_view domain, std::wstring_view user, std::wstring_view password);
    LsaVerdict LogOn(const std::wstring& domain, const std::wstring& user, const std::wstring& password);

    ImportOverrides _overrides;
};

}  // namespace rig
