// SHA-256 of a ByteBuffer.
#pragma once

#include "fido2/byte_buffer.h"
#include "platform/crypto.h"

// On failure `digest` is left as it was.
inline void ComputeSha256(const ByteBuffer& data, ByteBuffer& digest) {
    Bytes hash;
    if (!HashSha256(data.bytes(), hash)) digest.assign(std::move(hash));
}
