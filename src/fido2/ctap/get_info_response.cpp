#include "fido2/ctap/get_info_response.h"

#include <algorithm>
#include <concepts>

#include "client/log/log.h"

namespace {

// Each overload takes the item under the decoder if it has the member's type, and says whether it did.

template <std::unsigned_integral Number>
bool Read(CborDecoder& decoder, Number& member) {
    if (!decoder.item().is(CborType::unsigned_integer)) return false;
    member = static_cast<Number>(decoder.item().argument);
    return true;
}

bool Read(CborDecoder& decoder, bool& member) {
    if (!decoder.item().is(CborType::simple)) return false;
    member = decoder.item().is_true();
    return true;
}

bool Read(CborDecoder& decoder, std::string& member) {
    if (!decoder.item().is(CborType::text_string)) return false;
    member = decoder.item().text;
    return true;
}

bool Read(CborDecoder& decoder, ByteBuffer& member) {
    if (!decoder.item().is(CborType::byte_string)) return false;
    member = decoder.item().bytes;
    return true;
}

bool Read(CborDecoder& decoder, CtapObject& member) {
    if (!decoder.item().is(CborType::map)) return false;
    member.decode_cbor(decoder);
    return true;
}

template <typename Element>
void Read(CborDecoder& decoder, std::vector<Element>& member) {
    decoder.for_each_element([&] {
        if (Element element{}; Read(decoder, element)) member.push_back(std::move(element));
    });
}

void Read(CborDecoder& decoder, std::map<std::string, uint32_t>& member) {
    decoder.for_each_pair([&](const CborItem& key) {
        if (uint32_t value = 0; key.is(CborType::text_string) && Read(decoder, value)) member[key.text] = value;
    });
}

// Reads into the member at position `key`, counting from 1.
template <typename... Members>
void ReadNumbered(CborDecoder& decoder, uint8_t key, Members&... members) {
    uint8_t position = 0;
    ((++position == key ? static_cast<void>(Read(decoder, members)) : void()), ...);
}

}  // namespace

void CtapAuthenticatorGetInfoOptionsResponse::decode_cbor(CborDecoder& decoder) {
    decoder.for_each_pair([&](const CborItem& key) {
        if (!key.is(CborType::text_string)) {
            LOG_TRACE("Unexpected map key type.");
            return;
        }
        bool value = false;
        if (!Read(decoder, value)) {
            LOG_TRACE("Unexpected map value type.");
            return;
        }
        LOG_TRACE("CtapAuthenticatorGetInfoOptionsResponse::%s: %s", key.text.c_str(), BoolText(value));
        if (const auto flag = flags.find(key.text); flag != flags.end()) {
            flag->second = value ? 1 : 0;
        } else {
            LOG_TRACE("Unexpected key: %s", key.text.c_str());
        }
    });
}

void CtapAuthenticatorGetInfoResponse::decode_cbor(CborDecoder& decoder) {
    decoder.for_each_reply_member([&](uint8_t key) {
        ReadNumbered(decoder, key,
                     versions,                          // 1
                     extensions,                        // 2
                     aaguid,                            // 3
                     options,                           // 4
                     maxMsgSize,                        // 5
                     pinUvAuthProtocols,                // 6
                     maxCredentialCountInList,          // 7
                     maxCredentialIdLength,             // 8
                     transports,                        // 9
                     algorithms,                        // 10
                     maxSerializedLargeBlobArray,       // 11
                     forcePINChange,                    // 12
                     minPINLength,                      // 13
                     firmwareVersion,                   // 14
                     maxCredBlobLength,                 // 15
                     maxRPIDsForSetMinPINLength,        // 16
                     preferredPlatformUvAttempts,       // 17
                     uvModality,                        // 18
                     certifications,                    // 19
                     remainingDiscoverableCredentials,  // 20
                     vendorPrototypeConfigCommands);    // 21
    });
}

bool CtapAuthenticatorGetInfoResponse::has_version(std::string_view version) const {
    return std::ranges::find(versions, version) != versions.end();
}

bool CtapAuthenticatorGetInfoResponse::has_extension(std::string_view name) const {
    return std::ranges::find(extensions, name) != extensions.end();
}
