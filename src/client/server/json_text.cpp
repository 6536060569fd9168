#include "client/server/json_text.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "client/log/log.h"

namespace {

constexpr int kMaxDepth = 64;
constexpr std::string_view kSecretMembers[] = {"otp", "offlineCodes", "authnUserReqId"};
constexpr std::string_view kWhiteSpace = " \t\r\n";

// Splits off a string with its quotes, or else one character.
std::string_view TakeToken(std::string_view& text) {
    size_t length = 1;
    if (text.starts_with('"')) {
        while (length < text.size() && text[length] != '"') length += text[length] == '\\' ? 2 : 1;
        ++length;
    }
    const std::string_view token = text.substr(0, length);
    text.remove_prefix(token.size());
    return token;
}

int DepthChange(std::string_view token) {
    if (token == "{" || token == "[") return 1;
    return token == "}" || token == "]" ? -1 : 0;
}

bool IsTooDeep(std::string_view text) {
    int depth = 0;
    while (!text.empty() && depth <= kMaxDepth) depth += DepthChange(TakeToken(text));
    return depth > kMaxDepth;
}

// `text` is the rest of a valid JSON text, and begins at a member's value.
void SkipValue(std::string_view& text) {
    int depth = 0;
    while (!text.empty() && (depth > 0 || std::string_view(",} \t\r\n").find(text[0]) == std::string_view::npos)) {
        depth += DepthChange(TakeToken(text));
    }
}

// The key is decoded first, since JSON can spell any letter as an escape.
bool IsSecretKey(std::string_view quotedKey) {
    return std::ranges::count(kSecretMembers, Json::parse(quotedKey).get<std::string>()) > 0;
}

}  // namespace

Json ParseJson(std::string_view text) {
    if (IsTooDeep(text)) throw Json::other_error::create(501, "the text is nested too deeply", nullptr);
    // The library stops at a zero byte as at the end, so what follows would go unread. JSON has no place for one, not
    // even inside a string.
    if (const size_t zero = text.find('\0'); zero != std::string_view::npos) {
        throw Json::parse_error::create(101, zero + 1, "a zero byte", nullptr);
    }
    return Json::parse(text);
}

std::string MaskSecrets(std::string_view text) {
    text = text.substr(0, text.find('\0'));  // where the library stops reading
    if (text.empty()) return {};
    if (!Json::accept(text)) return kHiddenValue;

    std::string masked;
    std::string_view lastString;
    while (!text.empty()) {
        const std::string_view token = TakeToken(text);
        masked += token;
        if (token.starts_with('"')) lastString = token;
        if (token == ":" && IsSecretKey(lastString)) {
            while (kWhiteSpace.find(text[0]) != std::string_view::npos) masked += TakeToken(text);
            SkipValue(text);
            masked.append("\"").append(kHiddenValue).append("\"");
        }
    }
    return masked;
}
