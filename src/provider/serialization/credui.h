// The buffers of the credential prompt, whose layout only Windows' own packing functions know.
#pragma once

#include <string>

#include "platform/bytes.h"
#include "platform/credential_provider.h"
#include "platform/secret.h"

// `userName` carries its domain. Fills all of `serialization` or none of it.
HRESULT PackCredUiCredential(std::wstring userName, SecretWString password, DWORD credUiFlags,
                             CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization);

// A buffer that a 32-bit caller packed, packed again in the native form. `native` is set only on success.
HRESULT KerbInteractiveUnlockLogonRepackNative(ByteView wowBuffer, SecretBytes& native);
