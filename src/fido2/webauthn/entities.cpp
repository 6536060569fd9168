#include "fido2/webauthn/entities.h"

#include <nlohmann/json.hpp>

#include "client/log/log.h"

namespace {

// Traces the value under `label` if it has the wanted string type, and a complaint if not.
bool IsString(std::string_view operation, const char* label, const CborItem& value, CborType wanted,
              const char* complaint = "Unexpected value type.") {
    const std::string shown = wanted == CborType::text_string ? value.text : value.bytes.hex();
    LOG_SIGNED(LogTrace, operation, __LINE__, "%s: %s", label, value.is(wanted) ? shown.c_str() : complaint);
    return value.is(wanted);
}

}  // namespace

ServerPublicKeyCredentialDescriptor::ServerPublicKeyCredentialDescriptor(const Json& json) {
    ReadMembers(json, type, id);
    if (const Json& list = MemberOf(json, transports.key); list.is_array()) {
        for (const Json& name : list) {
            transports.value.push_back(ValueNamed<AuthenticatorTransport>(GetStringOrDefault(name)));
        }
    }
}

void ServerPublicKeyCredentialDescriptor::decode_cbor(CborDecoder& decoder) {
    decoder.for_each_pair([&](const CborItem& key) {
        const CborItem& value = decoder.item();
        if (key.text == type.key && IsString(LOG_NAME, "type", value, CborType::text_string)) {
            type = ValueNamed<PublicKeyCredentialType>(value.text);
        } else if (key.text == id.key && IsString(LOG_NAME, "id", value, CborType::byte_string)) {
            id = value.bytes;
        } else if (key.text == transports.key) {
            decode_transports(decoder);
        }
    });
}

void ServerPublicKeyCredentialDescriptor::decode_transports(CborDecoder& decoder) {
    LOG_AS("ServerPublicKeyCredentialDescriptor::decode_cbor");
    if (!decoder.item().is(CborType::array)) LOG_TRACE("transports: Unexpected value type.");
    decoder.for_each_element([&] {
        if (IsString(LOG_NAME, "transports", decoder.item(), CborType::text_string, "Unexpected map key type.")) {
            transports.value.push_back(ValueNamed<AuthenticatorTransport>(decoder.item().text));
        }
    });
}

std::vector<const char*> ServerPublicKeyCredentialDescriptor::transport_names() const {
    std::vector<const char*> names;
    for (const AuthenticatorTransport transport : transports()) {
        if (const char* name = NameOf(transport)) names.push_back(name);
    }
    return names;
}

void ServerPublicKeyCredentialUserEntity::decode_cbor(CborDecoder& decoder) {
    decoder.for_each_pair([&](const CborItem& key) {
        const CborItem& value = decoder.item();
        if (key.text == name.key && IsString(LOG_NAME, "name", value, CborType::text_string)) {
            name = value.text;
        } else if (key.text == id.key && IsString(LOG_NAME, "id", value, CborType::byte_string)) {
            id = value.bytes;
        } else if (key.text == display_name.key &&
                   IsString(LOG_NAME, "display_name", value, CborType::text_string, "Unexpected map key type.")) {
            display_name = value.text;
        }
    });
}

void PublicKeyCredentialParameters::decode_cbor(CborDecoder& decoder) {
    decoder.for_each_pair([&](const CborItem& key) {
        const CborItem& value = decoder.item();
        if (!key.is(CborType::text_string)) {
            LOG_TRACE("Unexpected map key type.");
        } else if (key.text == alg.key && value.is(CborType::negative_integer)) {
            const auto number = static_cast<long long>(~value.argument);
            alg = static_cast<int32_t>(number);
            LOG_TRACE("PublicKeyCredentialParameters::%s: %lld", alg.key, number);
        } else if (key.text == type.key && value.is(CborType::text_string)) {
            LOG_TRACE("PublicKeyCredentialParameters::%s: %s", type.key, value.text.c_str());
        } else if (key.text == alg.key || key.text == type.key) {
            LOG_TRACE("Unexpected map value type.");
        } else {
            LOG_TRACE("Unexpected key: %s", key.text.c_str());
        }
    });
}
