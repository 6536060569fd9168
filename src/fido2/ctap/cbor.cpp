#include "fido2/ctap/cbor.h"

#include <utility>

#include "client/log/log.h"

namespace {

// The low five bits of a head: the argument itself below 24, then "1, 2, 4 or 8 bytes follow".
constexpr uint8_t kOneByteFollows = 24;
constexpr uint8_t kEightBytesFollow = 27;
constexpr uint8_t kIndefiniteLength = 31;

constexpr size_t ArgumentWidth(uint8_t info) {
    return size_t{1} << (info - kOneByteFollows);
}

}  // namespace

CborDecoder::CborDecoder(Bytes&& bytes) : bytes_(std::move(bytes)) {
    if (!next()) item_ = {};
}

bool CborDecoder::next() {
    failed_ = failed_ || unread().empty() || !read_item();
    return !failed_;
}

bool CborDecoder::read_item() {
    LOG_AS("CborDecoder::next");
    const uint8_t head = bytes_[position_++];
    const uint8_t info = head & 0x1F;
    item_ = {static_cast<CborType>(head >> 5), info, {}, {}};

    if (info == kIndefiniteLength) {
        LOG_WARNING("indefinite length: not implemented.");
        return false;
    }
    if (info > kEightBytesFollow) {
        LOG_TRACE("Invalid additional info value: %u for major type: %u", info, static_cast<unsigned>(item_.type));
        return false;
    }
    if (info >= kOneByteFollows) item_.argument = get_argument(ArgumentWidth(info));

    if (item_.is(CborType::byte_string) || item_.is(CborType::text_string)) return read_string();
    if (item_.is(CborType::simple) && info < kCborFalse) {
        LOG_TRACE("Type7: Simple value: %llu", static_cast<unsigned long long>(item_.argument));
    }
    return true;
}

bool CborDecoder::read_string() {
    LOG_AS("CborDecoder::next");
    const bool is_text = item_.is(CborType::text_string);
    if (item_.argument > unread().size()) {
        LOG_TRACE("Attempt to read past end of buffer for %s.", is_text ? "TextString" : "ByteString");
        return false;
    }
    const ByteView payload = unread().first(item_.argument);
    position_ += payload.size();
    if (is_text) {
        item_.text = AsText(payload);
    } else {
        item_.bytes = ByteBuffer(payload);
    }
    return true;
}

uint64_t CborDecoder::get_argument(size_t width) {
    if (width > unread().size()) {
        LOG_TRACE("Attempt to read past end of buffer in get_argument.");
        return 0;
    }
    const uint64_t argument = ReadBigEndian(unread().first(width));
    position_ += width;
    return argument;
}

// Counts the items still owed instead of recursing, so depth costs nothing.
bool CborDecoder::skip_contents() {
    for (uint64_t owed = 0; !failed_; --owed) {
        if (item_.is(CborType::array) || item_.is(CborType::map)) {
            failed_ = item_.argument > unread().size();  // a false count, which could make the sum wrap
            owed += item_.is(CborType::map) ? 2 * item_.argument : item_.argument;
        } else if (item_.is(CborType::tag)) {
            ++owed;
        }
        if (owed == 0 || !next()) break;
    }
    return !failed_;
}

void CborEncoder::write_head(CborType type, uint64_t argument) {
    const auto major = static_cast<uint8_t>(static_cast<uint8_t>(type) << 5);
    if (argument < kOneByteFollows) {
        output_.push_back(major | static_cast<uint8_t>(argument));
        return;
    }
    uint8_t info = kOneByteFollows;
    while (info < kEightBytesFollow && argument >> (8 * ArgumentWidth(info)) != 0) ++info;
    output_.push_back(major | info);
    AppendBigEndian(output_, argument, ArgumentWidth(info));
}

void CborEncoder::write_bytes(ByteView bytes) {
    write_head(CborType::byte_string, bytes.size());
    Append(output_, bytes);
}

void CborEncoder::write_text(std::string_view text) {
    write_head(CborType::text_string, text.size());
    Append(output_, AsBytes(text));
}
