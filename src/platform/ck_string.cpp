#include "platform/ck_string.h"

#include "platform/text.h"

CkString::CkString(std::wstring_view wide) : _utf8(Narrow<SecretString>(wide, CP_UTF8)) {}

CkString CkString::FromAnsi(std::string_view ansi) {
    return CkString(Widen<SecretWString>(ansi, CP_ACP).view());
}

SecretString CkString::ansi() const {
    return Narrow<SecretString>(wide().view(), CP_ACP);
}

SecretWString CkString::wide() const {
    return Widen<SecretWString>(utf8(), CP_UTF8);
}

CkString CkString::operator+(const CkString& suffix) const {
    CkString joined;
    joined._utf8 = SecretString(_utf8.size() + suffix._utf8.size(), '\0');
    std::ranges::copy(suffix.utf8(), std::ranges::copy(utf8(), joined._utf8.data()).out);
    return joined;
}

bool CkString::EqualsIgnoreCase(const CkString& other) const {
    return ::EqualsIgnoreCase(wide().view(), other.wide().view());
}

CkString CkString::Trimmed() const {
    constexpr std::string_view kWhiteSpace = " \t\r\n";
    const std::string_view text = utf8();
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    return CkString(text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1));
}

std::vector<CkString> CkString::SplitAtCommas() const {
    const std::string_view text = utf8();
    std::vector<CkString> items;
    size_t start = 0;
    const auto endItem = [&](size_t end) {
        if (end > start) items.emplace_back(text.substr(start, end - start));
        start = end + 1;
    };

    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == ',' && !quoted) {
            endItem(i);
        }
    }
    endItem(text.size());
    return items;
}
