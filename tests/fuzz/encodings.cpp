// DER signatures and base64url.
#include "fuzz.h"

#include "fido2/byte_buffer.h"
#include "fido2/offline/cache.h"

void Fuzz(ByteView input) {
    Bytes raw;
    VNFido2OfflineCache::DerSignatureToRaw(input, raw);
    // The call's result is ignored, because raw must hold 64 bytes even when the input is refused.
    Check(raw.size() == 64);

    Check(Base64UrlDecode(Base64UrlEncode(input)) == ToBytes(input));
    Check(Base64UrlDecode(AsText(input)).size() <= input.size());
}
