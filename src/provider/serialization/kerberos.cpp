#include "provider/serialization/kerberos.h"

#include <ntsecapi.h>

#include "client/log/log.h"
#include "platform/last_error.h"
#include "provider/serialization/negotiate.h"
#include "provider/usage.h"

static_assert(sizeof(KERB_INTERACTIVE_UNLOCK_LOGON) == 64 && sizeof(KERB_CHANGEPASSWORD_REQUEST) == 80);

namespace {

using CountedTexts = std::initializer_list<std::pair<UNICODE_STRING*, std::wstring_view>>;

// Points each counted string at its text, which must outlive it.
HRESULT InitCountedStrings(CountedTexts texts) {
    for (const auto& [counted, text] : texts) {
        const size_t size = text.size() * sizeof(wchar_t);
        if (size > MAXWORD) return HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
        counted->Length = counted->MaximumLength = static_cast<USHORT>(size);
        counted->Buffer = const_cast<wchar_t*>(text.data());
    }
    return S_OK;
}

// Field by field into zeroed memory, so that no padding byte carries anything out of the stack.
template <typename Message, typename Type>
SecretBytes Pack(const Message& message, Type messageType, std::initializer_list<const UNICODE_STRING*> strings) {
    SecretBytes packed(sizeof message);
    std::memcpy(packed.data(), &messageType, sizeof messageType);
    for (const UNICODE_STRING* source : strings) {
        const ptrdiff_t place = reinterpret_cast<const BYTE*>(source) - reinterpret_cast<const BYTE*>(&message);
        auto* field = reinterpret_cast<UNICODE_STRING*>(packed.data() + place);
        field->Length = field->MaximumLength = source->Length;
        field->Buffer = reinterpret_cast<wchar_t*>(packed.size());

        const auto* text = reinterpret_cast<const BYTE*>(source->Buffer);
        packed.insert(packed.end(), text, text + source->Length);
    }
    return packed;
}

HRESULT KerbInteractiveUnlockLogonInit(std::wstring_view domain, std::wstring_view user, std::wstring_view password,
                                       CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus,
                                       KERB_INTERACTIVE_UNLOCK_LOGON& message) {
    KERB_INTERACTIVE_LOGON& logon = message.Logon;
    const HRESULT hr =
        InitCountedStrings({{&logon.LogonDomainName, domain}, {&logon.UserName, user}, {&logon.Password, password}});
    if (FAILED(hr)) return hr;
    if (!IsLogonOrUnlock(cpus)) return E_FAIL;
    logon.MessageType = cpus == CPUS_LOGON ? KerbInteractiveLogon : KerbWorkstationUnlockLogon;
    return S_OK;
}

SecretBytes KerbInteractiveUnlockLogonPack(const KERB_INTERACTIVE_UNLOCK_LOGON& message) {
    const KERB_INTERACTIVE_LOGON& logon = message.Logon;
    return Pack(message, logon.MessageType, {&logon.LogonDomainName, &logon.UserName, &logon.Password});
}

bool LiesInside(const UNICODE_STRING& text, size_t size) {
    const auto offset = reinterpret_cast<uintptr_t>(text.Buffer);
    return text.Length <= text.MaximumLength && offset <= size && text.MaximumLength <= size - offset;
}

}  // namespace

HRESULT CredProtectPasswordCopy(const SecretWString& password, CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus,
                                SecretWString& protectedPassword) {
    SecretWString copy = password;  // the calls below want a text they could write to
    CRED_PROTECTION_TYPE protection = CredUnprotected;
    if (copy.empty() || cpus == CPUS_CREDUI ||
        (CredIsProtectedW(copy.data(), &protection) && protection != CredUnprotected)) {
        protectedPassword = std::move(copy);
        return S_OK;
    }

    const auto length = static_cast<DWORD>(copy.size() + 1);  // with the terminator
    DWORD needed = 0;
    if (CredProtectW(FALSE, copy.data(), length, nullptr, &needed, nullptr)) return E_UNEXPECTED;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return LastErrorAsFailure();

    SecretWString buffer(needed, L'\0');
    if (!CredProtectW(FALSE, copy.data(), length, buffer.data(), &needed, nullptr)) return LastErrorAsFailure();
    protectedPassword = SecretWString(buffer.c_str());
    return S_OK;
}

HRESULT PackKerberosLogon(std::wstring_view domain, std::wstring_view user, const SecretWString& password,
                          CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus,
                          CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization) {
    SecretWString protectedPassword;
    if (const HRESULT hr = CredProtectPasswordCopy(password, cpus, protectedPassword); FAILED(hr)) return hr;

    KERB_INTERACTIVE_UNLOCK_LOGON message{};
    if (const HRESULT hr = KerbInteractiveUnlockLogonInit(domain, user, protectedPassword.view(), cpus, message);
        FAILED(hr)) {
        return hr;
    }
    return HandOverToNegotiate(KerbInteractiveUnlockLogonPack(message), serialization);
}

HRESULT KerbChangePasswordPack(std::wstring_view domain, std::wstring_view account, std::wstring_view oldPassword,
                               std::wstring_view newPassword,
                               CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization) {
    LOG_TRACE("ChangePassword NewPasswords match.");
    KERB_CHANGEPASSWORD_REQUEST request{};
    const HRESULT hr = InitCountedStrings({{&request.DomainName, domain},
                                           {&request.AccountName, account},
                                           {&request.OldPassword, oldPassword},
                                           {&request.NewPassword, newPassword}});
    if (FAILED(hr)) return hr;
    return HandOverToNegotiate(
        Pack(request, KerbChangePasswordMessage,
             {&request.DomainName, &request.AccountName, &request.OldPassword, &request.NewPassword}),
        serialization);
}

bool IsInteractiveLogonWithUserName(ByteView packed) {
    constexpr size_t kNeeded = offsetof(KERB_INTERACTIVE_LOGON, UserName) + sizeof(UNICODE_STRING);
    if (packed.size() < kNeeded) return false;
    KERB_INTERACTIVE_LOGON logon{};
    std::memcpy(&logon, packed.data(), kNeeded);
    return logon.MessageType == KerbInteractiveLogon && logon.UserName.Length > 0 && logon.UserName.Buffer != nullptr;
}

void KerbInteractiveUnlockLogonUnpackInPlace(std::span<uint8_t> packed) {
    if (packed.size() < sizeof(KERB_INTERACTIVE_UNLOCK_LOGON)) return;
    KERB_INTERACTIVE_LOGON& logon = reinterpret_cast<KERB_INTERACTIVE_UNLOCK_LOGON*>(packed.data())->Logon;
    const auto size = static_cast<int>(packed.size());
    LOG_TRACE(
        "Serialization credentials. cn: %d, mesageType: %d, sizeof(KERB_INTERACTIVE_LOGON): %d d-len: %d u-len=%d, "
        "p-len=%d",
        size, logon.MessageType, static_cast<int>(sizeof logon), logon.LogonDomainName.Length, logon.UserName.Length,
        logon.Password.Length);
    LOG_TRACE("Serialization credentials. cn: %d, d: %p u: %p, p: %p", size, logon.LogonDomainName.Buffer,
              logon.UserName.Buffer, logon.Password.Buffer);

    const auto texts = {&logon.LogonDomainName, &logon.UserName, &logon.Password};
    if (!std::ranges::all_of(texts, [&](const UNICODE_STRING* text) { return LiesInside(*text, packed.size()); })) {
        return;
    }
    for (UNICODE_STRING* text : texts) {
        const auto offset = reinterpret_cast<uintptr_t>(text->Buffer);
        text->Buffer = offset != 0 ? reinterpret_cast<wchar_t*>(packed.data() + offset) : nullptr;
    }
}
