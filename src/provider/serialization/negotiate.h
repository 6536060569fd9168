// Handing a packed credential to the host, addressed to the Negotiate authentication package.
#pragma once

#include "platform/bytes.h"
#include "platform/credential_provider.h"

HRESULT RetrieveNegotiateAuthPackage(ULONG& package);

// Fills all of `serialization`, its buffer from the COM task allocator, or none of it.
HRESULT HandOverToNegotiate(ByteView packed, CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization);
