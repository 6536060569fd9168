// A binary value in the forms it travels in: bytes for the key, base64url for the server, hexadecimal for the log.
#pragma once

#include <string>

#include "platform/bytes.h"

// RFC 4648 section 5, without padding.
std::string Base64UrlEncode(ByteView bytes);

// Stops, without complaint, at the first character outside the alphabet; '=' is one of them.
Bytes Base64UrlDecode(std::string_view text);

class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(ByteView bytes) { assign(ToBytes(bytes)); }

    // Keeps the text exactly as given, padding and all: the server expects its own spelling back.
    static ByteBuffer FromBase64Url(std::string text);

    void assign(Bytes bytes);

    bool empty() const { return bytes_.empty(); }
    const Bytes& bytes() const { return bytes_; }
    const std::string& base64url() const { return base64url_; }
    std::string hex() const { return ToHex(bytes_); }

private:
    std::string base64url_;
    Bytes bytes_;
};
