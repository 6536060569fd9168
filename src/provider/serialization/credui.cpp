#include "provider/serialization/credui.h"

#include "client/log/log.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "provider/serialization/negotiate.h"

namespace {

// How a size query must end.
bool AsksForBuffer(BOOL result) {
    return !result && GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

HRESULT Repack(ByteView wowBuffer, SecretBytes& native) {
    LOG_AS("KerbInteractiveUnlockLogonRepackNative");
    DWORD userLength = 0;
    DWORD passwordLength = 0;
    const auto unpack = [&](wchar_t* user, wchar_t* password) {
        return CredUnPackAuthenticationBufferW(CRED_PACK_WOW_BUFFER, const_cast<uint8_t*>(wowBuffer.data()),
                                               static_cast<DWORD>(wowBuffer.size()), user, &userLength, nullptr,
                                               nullptr, password, &passwordLength);
    };
    if (!AsksForBuffer(unpack(nullptr, nullptr))) return E_OUTOFMEMORY;
    LOG_TRACE("Insufficient Buffer. Reallocating and gathering credentials");

    std::wstring user(userLength, L'\0');
    SecretWString password(passwordLength, L'\0');
    if (!unpack(user.data(), password.data())) return LastErrorAsFailure();

    DWORD size = 0;
    if (!AsksForBuffer(CredPackAuthenticationBufferW(0, user.data(), password.data(), nullptr, &size))) {
        return E_OUTOFMEMORY;
    }
    SecretBytes packed(size);
    if (!CredPackAuthenticationBufferW(0, user.data(), password.data(), packed.data(), &size)) return E_OUTOFMEMORY;
    native = std::move(packed);
    return S_OK;
}

}  // namespace

HRESULT PackCredUiCredential(std::wstring userName, SecretWString password, DWORD credUiFlags,
                             CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization) {
    DWORD flags = CRED_PACK_PROTECTED_CREDENTIALS;
    if ((credUiFlags & CREDUIWIN_PACK_32_WOW) != 0) {
        LOG_TRACE("UAC: Adding CRED_PACK_WOW_BUFFER flag");
        flags |= CRED_PACK_WOW_BUFFER;
    }
    LOG_TRACE("UAC: CredPackAuthenticationBuffer with flags: 0x%x", static_cast<unsigned>(flags));

    DWORD size = 0;
    SetLastError(ERROR_SUCCESS);
    if (!AsksForBuffer(CredPackAuthenticationBufferW(flags, userName.data(), password.data(), nullptr, &size))) {
        const HRESULT hr = LastErrorAsFailure();
        LOG_TRACE("UAC: CredPackAuthenticationBuffer() size query failed. GetLastError: %d",
                  static_cast<int>(GetLastError()));
        return hr;
    }
    LOG_TRACE("UAC: Required buffer length: %d", static_cast<int>(size));

    SecretBytes packed(size);
    LOG_TRACE("UAC: Packing credentials for user: %s", ToAnsi(userName).c_str());
    if (!CredPackAuthenticationBufferW(flags, userName.data(), password.data(), packed.data(), &size)) {
        return LastErrorAsFailure();
    }
    packed.resize(size);

    const HRESULT hr = HandOverToNegotiate(packed, serialization);
    if (hr == E_OUTOFMEMORY) LOG_TRACE("UAC: Could not allocate buffer. Returning E_OUTOFMEMORY");
    return hr;
}

HRESULT KerbInteractiveUnlockLogonRepackNative(ByteView wowBuffer, SecretBytes& native) {
    const HRESULT hr = Repack(wowBuffer, native);
    LOG_TRACE("EXIT hr=%d.", static_cast<int>(hr));
    return hr;
}
