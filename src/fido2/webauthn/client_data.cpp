#include "fido2/webauthn/client_data.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"

namespace {

// Escapes only what could end or break the string, as WebAuthn does. Every other byte stays, UTF-8 or not.
std::string Escaped(std::string_view text) {
    std::string escaped;
    for (const char character : text) {
        if (character == '"' || character == '\\') escaped += '\\';
        if (static_cast<uint8_t>(character) < ' ') {
            escaped += Format("\\u%04x", character);
        } else {
            escaped += character;
        }
    }
    return escaped;
}

}  // namespace

void CollectedClientData::ToJson(Json& json) const {
    WriteMember(json, type);
    json[challenge.key] = challenge().base64url();
    if (cross_origin()) json[cross_origin.key] = true;
    WriteMemberUnlessEmpty(json, origin);
}

Bytes CollectedClientData::BuildClientDataJson() const {
    Json typed = Json::object();
    WriteMember(typed, type);
    const auto type_name = typed[type.key].get<std::string>();  // throws for a type that was never set

    Bytes bytes = ToBytes(
        AsBytes(Format(R"({"type":"%s","challenge":"%s","origin":"%s","crossOrigin":%s})", type_name.c_str(),
                       Escaped(challenge().base64url()).c_str(), Escaped(origin()).c_str(), BoolText(cross_origin()))));
    bytes.push_back(0);
    return bytes;
}
