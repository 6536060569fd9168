// Turns a key's DER-encoded ECDSA signature into the 64 raw bytes that CNG verifies. Free of Windows headers.
//
// The reading is lenient, since real keys are sloppy and the signature check decides anyway, but it stays in bounds.
#include <algorithm>

#include "client/log/log.h"
#include "fido2/offline/cache.h"

namespace {

constexpr uint8_t kSequenceTag = 0x30;
constexpr uint8_t kIntegerTag = 0x02;
constexpr uint8_t kLongFormBit = 0x80;
constexpr size_t kHeaderSize = 2;  // a tag and a length
constexpr size_t kMinSignatureSize = 8;
constexpr size_t kNumberSize = 32;

// Moves one INTEGER from the front of `der` to the right end of `number`, dropping the leading bytes that do not fit.
bool TakeInteger(ByteView& der, std::span<uint8_t> number, const char* name) {
    LOG_AS("VNFido2OfflineCache::DerSignatureToRaw");
    if (der.empty() || der[0] != kIntegerTag) {
        LOG_ERROR("Expected INTEGER tag 0x02 for %s", name);
        return false;
    }
    if (der.size() < kHeaderSize || der[1] > der.size() - kHeaderSize) {
        LOG_ERROR("DER signature ends inside %s", name);
        return false;
    }
    const ByteView value = der.subspan(kHeaderSize, der[1]);
    std::ranges::copy_backward(value.last(std::min(value.size(), number.size())), number.end());
    der = der.subspan(kHeaderSize + value.size());
    return true;
}

}  // namespace

bool VNFido2OfflineCache::DerSignatureToRaw(ByteView der, Bytes& raw) {
    raw.assign(2 * kNumberSize, 0);
    if (der.size() < kMinSignatureSize) {
        LOG_ERROR("DER signature too short (%zu bytes)", der.size());
        return false;
    }
    if (der[0] != kSequenceTag) {
        LOG_ERROR("Expected SEQUENCE tag 0x30");
        return false;
    }

    const size_t length_bytes = der[1] >= kLongFormBit ? der[1] - kLongFormBit : 0;
    der = der.subspan(std::min(kHeaderSize + length_bytes, der.size()));
    return TakeInteger(der, std::span(raw).first(kNumberSize), "r") &&
           TakeInteger(der, std::span(raw).last(kNumberSize), "s");
}
