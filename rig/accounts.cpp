#include "rig/accounts.h"

#include <lm.h>
#include <ntsecapi.h>
#include <ntstatus.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/text.h"

namespace rig {
namespace {

constexpr std::wstring_view kProtectedMark = L"@@D";

std::wstring Scramble(std::wstring_view text) {
    std::wstring scrambled(text);
    for (wchar_t& unit : scrambled) unit ^= 0x2500;
    return scrambled;
}

std::wstring Unprotect(const std::wstring& password) {
    return password.starts_with(kProtectedMark) ? Scramble(password.substr(kProtectedMark.size())) : password;
}

// The protocol of every Windows call that fills a caller's buffer.
template <typename Unit, typename Source>
BOOL Deliver(const Source& source, size_t count, Unit* buffer, DWORD* capacity) {
    const bool fits = buffer != nullptr && *capacity >= count;
    *capacity = static_cast<DWORD>(count);
    if (!fits) return FailWith(ERROR_INSUFFICIENT_BUFFER);
    std::copy_n(source.data(), count, buffer);
    return TRUE;
}

class PackedReader {
public:
    PackedReader(const void* bytes, size_t size) : _bytes(static_cast<const char*>(bytes), size) {}

    template <typename Number>
    Number At(size_t offset) const {
        Number number;
        std::memcpy(&number, Slice(offset, sizeof number).data(), sizeof number);
        return number;
    }

    // The UNICODE_STRING at `offset`.
    std::wstring Text(size_t offset) const {
        const std::string_view bytes = Slice(At<uint64_t>(offset + 8), At<uint16_t>(offset));
        std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
        return text;
    }

private:
    std::string_view Slice(size_t offset, size_t size) const {
        if (offset > _bytes.size() || size > _bytes.size() - offset) {
            throw std::runtime_error("a read past the packed buffer");
        }
        return _bytes.substr(offset, size);
    }

    std::string_view _bytes;
};

// Offsets in a KERB_INTERACTIVE_LOGON and a KERB_CHANGEPASSWORD_REQUEST.
constexpr size_t kDomain = 8;
constexpr size_t kUser = 24;
constexpr size_t kPassword = 40;
constexpr size_t kNewPassword = 56;

}  // namespace

Accounts::Accounts(HMODULE module) : _overrides(module) {
    StandInForIdentity();
    StandInForPacking();
}

void Accounts::StandInForIdentity() {
    OVERRIDE_IMPORT(_overrides, LogonUserW,
                    [this](auto, LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD, DWORD, HANDLE* token) {
                        passwordChecks.push_back(std::wstring(domain) + L'\\' + user);
                        const Account* account = Find(domain, user, password);
                        if (account == nullptr) return FailWith(ERROR_LOGON_FAILURE);
                        if (account->mustChangePassword) return FailWith(ERROR_PASSWORD_MUST_CHANGE);
                        return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token);
                    });
    OVERRIDE_IMPORT(_overrides, NetGetJoinInformation,
                    [this](auto, LPCWSTR, LPWSTR* name, NETSETUP_JOIN_STATUS* status) {
                        const std::wstring text = joinedDomain.empty() ? L"WORKGROUP" : joinedDomain;
                        *status = joinedDomain.empty() ? NetSetupWorkgroupName : NetSetupDomainName;
                        NetApiBufferAllocate(static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)),
                                             reinterpret_cast<void**>(name));
                        std::copy_n(text.c_str(), text.size() + 1, *name);
                        return NERR_Success;
                    });
    OVERRIDE_IMPORT(_overrides, GetComputerNameExW, [](auto, COMPUTER_NAME_FORMAT, LPWSTR name, DWORD* size) {
        return Deliver(std::wstring_view(kComputerName), std::size(kComputerName), name, size);
    });
    OVERRIDE_IMPORT(_overrides, LsaLookupAuthenticationPackage, [](auto, HANDLE, LSA_STRING* name, ULONG* package) {
        *package = kNegotiatePackage;
        return std::string_view(name->Buffer, name->Length) == "Negotiate" ? STATUS_SUCCESS : STATUS_NO_SUCH_PACKAGE;
    });
}

void Accounts::StandInForPacking() {
    OVERRIDE_IMPORT(_overrides, CredIsProtectedW, [](auto, LPWSTR text, CRED_PROTECTION_TYPE* type) {
        *type = std::wstring_view(text).starts_with(kProtectedMark) ? CredUserProtection : CredUnprotected;
        return TRUE;
    });
    OVERRIDE_IMPORT(_overrides, CredProtectW,
                    [](auto, BOOL, LPWSTR text, DWORD length, LPWSTR buffer, DWORD* capacity, auto) {
                        if (length != std::wcslen(text) + 1) return FailWith(ERROR_INVALID_PARAMETER);
                        const std::wstring result = Protect(text);
                        return Deliver(result, result.size() + 1, buffer, capacity);
                    });
    OVERRIDE_IMPORT(_overrides, CredPackAuthenticationBufferW,
                    [](auto, DWORD flags, LPWSTR user, LPWSTR password, BYTE* buffer, DWORD* size) {
                        const std::string packed = PackForCredUi(flags, user, password);
                        return Deliver(packed, packed.size(), buffer, size);
                    });
    OVERRIDE_IMPORT(
        _overrides, CredUnPackAuthenticationBufferW,
        [](auto, DWORD, void* bytes, DWORD size, LPWSTR user, DWORD* userSize, LPWSTR, DWORD*, LPWSTR password,
           DWORD* passwordSize) {
            const PackedReader packed(bytes, size);
            const BOOL userFits = Deliver(packed.Text(kUser), packed.Text(kUser).size() + 1, user, userSize);
            return Deliver(packed.Text(kPassword), packed.Text(kPassword).size() + 1, password, passwordSize) &&
                   userFits;
        });
}

std::wstring Accounts::Protect(std::wstring_view password) {
    return std::wstring(kProtectedMark) + Scramble(password);
}

// As on Windows, an interactive logon with the whole name as the user. The flags stand in the padding, for tests to
// see.
std::string Accounts::PackForCredUi(DWORD flags, std::wstring_view user, std::wstring_view password) {
    const std::wstring stored =
        (flags & CRED_PACK_PROTECTED_CREDENTIALS) != 0 ? Protect(password) : std::wstring(password);
    const uint64_t userSize = user.size() * sizeof(wchar_t);
    const uint64_t passwordSize = stored.size() * sizeof(wchar_t);
    const uint64_t header[8] = {KerbInteractiveLogon | uint64_t{flags} << 32,
                                0,
                                0,
                                userSize | userSize << 16,
                                sizeof header,
                                passwordSize | passwordSize << 16,
                                sizeof header + userSize};
    return std::string(reinterpret_cast<const char*>(header), sizeof header)
        .append(reinterpret_cast<const char*>(user.data()), userSize)
        .append(reinterpret_cast<const char*>(stored.data()), passwordSize);
}

LsaVerdict Accounts::Judge(const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization,
                           CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario) {
    if (serialization.ulAuthenticationPackage != kNegotiatePackage) {
        throw std::runtime_error("not a Negotiate credential");
    }
    const PackedReader packed(serialization.rgbSerialization, serialization.cbSerialization);
    const std::wstring user = packed.Text(kUser);
    const std::wstring password = Unprotect(packed.Text(kPassword));

    if (scenario == CPUS_CREDUI) {
        const size_t at = user.find_first_of(L"\\@");
        const std::wstring before = user.substr(0, at);
        const std::wstring after = user.substr(at + 1);
        return user.at(at) == L'@' ? LogOn(after, before, password) : LogOn(before, after, password);
    }

    // An unlock and a password change have the same message type, and differ in the size of their header.
    const std::wstring domain = packed.Text(kDomain);
    if (packed.At<uint64_t>(kDomain + 8) != sizeof(KERB_CHANGEPASSWORD_REQUEST)) return LogOn(domain, user, password);
    Account* account = Find(domain, user, password);
    if (account != nullptr) *account = {account->domain, account->user, packed.Text(kNewPassword)};
    return {account != nullptr ? STATUS_SUCCESS : STATUS_WRONG_PASSWORD, domain + L'\\' + user, true};
}

LsaVerdict Accounts::LogOn(const std::wstring& domain, const std::wstring& user, const std::wstring& password) {
    LsaVerdict verdict{STATUS_LOGON_FAILURE, domain + L'\\' + user};
    if (const Account* account = Find(domain, user, password)) {
        verdict.status = account->mustChangePassword ? STATUS_PASSWORD_MUST_CHANGE : STATUS_SUCCESS;
    }
    return verdict;
}

Account* Accounts::Find(std::wstring_view domain, std::wstring_view user, std::wstring_view password) {
    if (domain == L".") domain = kComputerName;
    const auto found = std::ranges::find_if(table, [&](const Account& account) {
        return EqualsIgnoreCase(account.domain, domain) && EqualsIgnoreCase(account.user, user) &&
               account.password == password;
    });
    return found != table.end() ? &*found : nullptr;
}

}  // namespace rig
