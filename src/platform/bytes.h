// Byte strings and the few things every wire format here does with them. Free of Windows headers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline ByteView AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline Bytes ToBytes(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

void Append(Bytes& target, ByteView bytes);

// Appends the low `width` bytes of `value`, most significant first.
void AppendBigEndian(Bytes& target, uint64_t value, size_t width);

// Reads up to eight bytes as one number, most significant first.
uint64_t ReadBigEndian(ByteView bytes);

// Two upper-case digits for each byte, without separators.
std::string ToHex(ByteView bytes);
