#include "platform/format.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

std::string Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatV(format, arguments);
    va_end(arguments);
    return text;
}

std::string FormatV(const char* format, va_list arguments) {
    va_list pass;
    va_copy(pass, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, pass);
    va_end(pass);
    if (length < 0) throw std::runtime_error("the text cannot be formatted");

    std::string text(static_cast<size_t>(length), '\0');
    va_copy(pass, arguments);
    std::vsnprintf(text.data(), text.size() + 1, format, pass);
    va_end(pass);
    return text;
}

int32_t LeadingInteger(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t\n\v\f\r"), text.size()));
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);

    int64_t magnitude = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9' || magnitude > INT32_MAX) break;
        magnitude = magnitude * 10 + (digit - '0');
    }
    return static_cast<int32_t>(std::clamp<int64_t>(negative ? -magnitude : magnitude, INT32_MIN, INT32_MAX));
}
