// The text object that components hand to each other. It knows its encoding and wipes itself.
#pragma once

#include <string_view>
#include <vector>

#include "platform/secret.h"

class CkString {
public:
    CkString() = default;
    CkString(const char* utf8) : _utf8(utf8) {}  // NOLINT(google-explicit-constructor): literals are texts
    explicit CkString(std::string_view utf8) : _utf8(utf8) {}
    explicit CkString(std::wstring_view wide);
    static CkString FromAnsi(std::string_view ansi);

    bool isEmpty() const { return _utf8.empty(); }
    std::string_view utf8() const { return _utf8.view(); }
    SecretString ansi() const;
    SecretWString wide() const;

    bool operator==(const CkString&) const = default;
    CkString operator+(const CkString& suffix) const;
    bool EqualsIgnoreCase(const CkString& other) const;

    // Without the white space at both ends.
    CkString Trimmed() const;

    // The items of a comma list. A comma inside double quotes or after a backslash does not split. Empty items are
    // dropped; the others keep all their characters, blanks, quotes and backslashes included.
    std::vector<CkString> SplitAtCommas() const;

private:
    SecretString _utf8;
};
