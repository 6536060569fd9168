// Conversions between UTF-16 and the narrow encodings: ANSI for the registry and the log, UTF-8 for the server.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// `Text` is std::wstring or SecretWString. A text that cannot be converted gives an empty one.
template <typename Text = std::wstring>
Text Widen(std::string_view text, UINT codePage) {
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    Text wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

// `Text` is std::string or SecretString.
template <typename Text = std::string>
Text Narrow(std::wstring_view text, UINT codePage) {
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    Text narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

inline std::string ToAnsi(std::wstring_view text) {
    return Narrow(text, CP_ACP);
}

inline std::string ToUtf8(std::wstring_view text) {
    return Narrow(text, CP_UTF8);
}

inline std::wstring DupWideFromNarrow(std::string_view utf8) {
    return Widen(utf8, CP_UTF8);
}

// A text that somebody else made, and may have left out.
inline std::wstring_view ViewOf(const wchar_t* text) {
    return text != nullptr ? text : L"";
}

// Compares as Windows compares account and domain names: by code unit, ignoring case, whatever the locale.
inline bool EqualsIgnoreCase(std::wstring_view left, std::wstring_view right) {
    if (left.size() != right.size()) return false;
    const int length = static_cast<int>(left.size());
    return length == 0 || CompareStringOrdinal(left.data(), length, right.data(), length, TRUE) == CSTR_EQUAL;
}
