#include "fido2/byte_buffer.h"

#include <utility>

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string Base64UrlEncode(ByteView bytes) {
    std::string text;
    uint32_t bits = 0;
    int count = 0;
    for (const uint8_t byte : bytes) {
        bits = bits << 8 | byte;
        for (count += 8; count >= 6; count -= 6) text += kAlphabet[bits >> (count - 6) & 0x3F];
    }
    if (count > 0) text += kAlphabet[bits << (6 - count) & 0x3F];
    return text;
}

Bytes Base64UrlDecode(std::string_view text) {
    Bytes bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const char character : text) {
        const size_t value = kAlphabet.find(character);
        if (value == std::string_view::npos) break;
        bits = bits << 6 | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return bytes;
}

ByteBuffer ByteBuffer::FromBase64Url(std::string text) {
    ByteBuffer buffer;
    buffer.bytes_ = Base64UrlDecode(text);
    buffer.base64url_ = std::move(text);
    return buffer;
}

void ByteBuffer::assign(Bytes bytes) {
    base64url_ = Base64UrlEncode(bytes);
    bytes_ = std::move(bytes);
}
