// The root of everything that is read from a key's CBOR.
#pragma once

#include <utility>

#include "fido2/ctap/cbor.h"

// Decoding never fails as a whole: an item of an unexpected type leaves its member at the default, and a failed read
// leaves what was filled so far. The caller judges what the object is worth.
class CtapObject {
public:
    virtual ~CtapObject() = default;

    // `bytes` is a reply without its status byte.
    void decode(Bytes&& bytes) {
        CborDecoder decoder(std::move(bytes));
        decode_cbor(decoder);
    }

    // The decoder stands on the object's first item.
    virtual void decode_cbor(CborDecoder& decoder) = 0;
};

class CtapResponse : public CtapObject {};
