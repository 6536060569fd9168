// The Kerberos messages that carry a logon, an unlock or a password change to the LSA.
//
// A packed message is its structure followed by its texts, without terminators; each Buffer field holds an offset.
#pragma once

#include <span>
#include <string_view>

#include "platform/bytes.h"
#include "platform/credential_provider.h"
#include "platform/secret.h"

// Encrypted with CredProtectW, unless it is empty, encrypted already, or meant for a CredUI caller.
HRESULT CredProtectPasswordCopy(const SecretWString& password, CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus,
                                SecretWString& protectedPassword);

// For logon and unlock only. Fills all of `serialization` or none of it, as the next one does.
HRESULT PackKerberosLogon(std::wstring_view domain, std::wstring_view user, const SecretWString& password,
                          CREDENTIAL_PROVIDER_USAGE_SCENARIO cpus,
                          CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization);

HRESULT KerbChangePasswordPack(std::wstring_view domain, std::wstring_view account, std::wstring_view oldPassword,
                               std::wstring_view newPassword,
                               CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization);

// These two read a buffer that the host handed in, and trust none of its sizes.
bool IsInteractiveLogonWithUserName(ByteView packed);

// Turns the three offsets into addresses if all three texts lie inside the buffer, and otherwise changes nothing.
void KerbInteractiveUnlockLogonUnpackInPlace(std::span<uint8_t> packed);
