// The part of CBOR (RFC 8949) that CTAP2 needs: definite lengths only.
#pragma once

#include <string>

#include "fido2/byte_buffer.h"

enum class CborType : uint8_t {
    unsigned_integer = 0,
    negative_integer = 1,  // the value is -1 - argument
    byte_string = 2,
    text_string = 3,
    array = 4,
    map = 5,
    tag = 6,
    simple = 7,
    none = 255,
};

inline constexpr uint64_t kCborFalse = 20;
inline constexpr uint64_t kCborTrue = 21;

// The head of one data item and, for a string, its payload.
struct CborItem {
    CborType type = CborType::none;
    uint64_t argument = 0;
    ByteBuffer bytes;
    std::string text;

    bool is(CborType wanted) const { return type == wanted; }
    bool is_true() const { return is(CborType::simple) && argument == kCborTrue; }
};

// A pull decoder for bytes that may be hostile. It never recurses and never allocates by a claimed length, and every
// read consumes a byte, so its work is bounded by the size of the input.
class CborDecoder {
public:
    // Stands on the first item.
    explicit CborDecoder(Bytes&& bytes);

    // Reads the next item without descending into it. After one failure every later read fails too.
    bool next();

    const CborItem& item() const { return item_; }

    // The walks stand on each element or value in turn and call `read`, which may walk into it. What `read` does not
    // walk into is passed over whole. A walk does nothing on an item of another type, and ends at a failed read.

    template <typename Read>
    void for_each_element(Read read) {
        if (!item_.is(CborType::array)) return;
        for (uint64_t left = item_.argument; left > 0 && visit_next(read);) --left;
    }

    // `read` gets the pair's key.
    template <typename Read>
    void for_each_pair(Read read) {
        if (!item_.is(CborType::map)) return;
        for (uint64_t left = item_.argument; left > 0 && visit_next_pair(read);) --left;
    }

    // For the outermost map of a reply: reads to the end of the input, whatever count the map states. `read` gets the
    // low byte of the key.
    template <typename Read>
    void for_each_reply_member(Read read) {
        if (!item_.is(CborType::map)) return;
        while (visit_next_pair([&](const CborItem& key) { read(static_cast<uint8_t>(key.argument)); })) {}
    }

private:
    template <typename Read>
    bool visit_next(Read read) {
        if (!next()) return false;
        const size_t contents = position_;
        read();
        return position_ == contents ? skip_contents() : !failed_;
    }

    template <typename Read>
    bool visit_next_pair(Read read) {
        CborItem key;
        return visit_next([&] { key = item_; }) && visit_next([&] { read(key); });
    }

    bool read_item();
    bool read_string();
    uint64_t get_argument(size_t width);
    bool skip_contents();
    ByteView unread() const { return ByteView(bytes_).subspan(position_); }

    Bytes bytes_;
    size_t position_ = 0;
    CborItem item_;
    bool failed_ = false;
};

// Writes each head in its shortest form. It does not sort map keys.
class CborEncoder {
public:
    void write_head(CborType type, uint64_t argument);
    void write_bytes(ByteView bytes);
    void write_text(std::string_view text);

    const Bytes& output() const { return output_; }

private:
    Bytes output_;
};
