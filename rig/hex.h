// Bytes as hexadecimal text, which is how they travel to the outside world and how tests spell them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rig {

template <typename Range>
std::string Hex(const Range& bytes) {
    std::string text;
    for (const uint8_t byte : bytes) text += {"0123456789ABCDEF"[byte >> 4], "0123456789ABCDEF"[byte & 0x0F]};
    return text;
}

// An HRESULT or an NTSTATUS, as Windows' documentation spells it.
inline std::string CodeText(long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", code);
    return text;
}

// Blanks are ignored.
inline std::vector<uint8_t> Unhex(std::string text) {
    std::erase(text, ' ');
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace rig
