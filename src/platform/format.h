// Formatting and reading of narrow text, independent of the host's locale. Free of Windows headers.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

// Has the compiler check a printf-style call. Under MinGW, plain `printf` would mean the old MSVCRT dialect.
#ifdef __clang__
#define PRINTF_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define PRINTF_FORMAT(format_index, first_argument) __attribute__((format(gnu_printf, format_index, first_argument)))
#endif

// printf into a string of exactly the needed size. Never use %ls: it drops everything from the first character
// outside Latin-1. Convert wide text with ToAnsi instead.
PRINTF_FORMAT(1, 2) std::string Format(const char* format, ...);
PRINTF_FORMAT(1, 0) std::string FormatV(const char* format, va_list arguments);

// The decimal number that `text` begins with, after blanks and a sign; 0 without digits; clamped to 32 bits.
int32_t LeadingInteger(std::string_view text);

constexpr const char* BoolText(bool value) {
    return value ? "true" : "false";
}

constexpr const char* YesNoText(bool value) {
    return value ? "yes" : "no";
}
