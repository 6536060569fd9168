#include "fido2/ctap/get_assertion_response.h"

#include "client/log/log.h"

namespace {

enum Key : uint8_t {
    kCredential = 1,
    kAuthData,
    kSignature,
    kUser,
    kNumberOfCredentials,
    kUserSelected,
    kLargeBlobKey
};

constexpr struct {
    const char* name;
    CborType type;
    const char* complaint;
} kMembers[] = {
    {"Key::Credential", CborType::map, "Unexpected value type."},
    {"Key::AuthData", CborType::byte_string, "Unexpected value type."},
    {"Key::Signature", CborType::byte_string, "Unexpected value type."},
    {"Key::User", CborType::map, "Unexpected value type."},
    {"Key::NumberOfCredentials", CborType::unsigned_integer, "Unexpected map value type."},
    {"Key::UserSelected", CborType::simple, "Unexpected map value type."},
    {"Key::LargeBlobKey", CborType::byte_string, "Unexpected value type."},
};

// A U2F authenticate command is challenge, application, key handle; its reply is flags, counter, signature.
constexpr size_t kU2fParameterSize = 32;
constexpr size_t kU2fReplyHeaderSize = 5;
constexpr uint8_t kU2fFlagsMask = 0x03;

}  // namespace

bool IsWholeU2fReply(ByteView reply) {
    if (reply.size() < kU2fReplyHeaderSize) LOG_ERROR("U2F reply too short (%zu bytes)", reply.size());
    return reply.size() >= kU2fReplyHeaderSize;
}

CtapAuthenticatorGetAssertionResponse::CtapAuthenticatorGetAssertionResponse(
    Bytes&& bytes, const ServerPublicKeyCredentialDescriptor* sole_credential) {
    decode(std::move(bytes));
    const bool signed_without_credential = credential.id().empty() && !authData.empty() && !signature.empty();
    if (signed_without_credential && sole_credential != nullptr) credential = *sole_credential;
}

CtapAuthenticatorGetAssertionResponse::CtapAuthenticatorGetAssertionResponse(const ApduCommand& command,
                                                                             ByteView reply) {
    if (!IsWholeU2fReply(reply) || command.data.size() < 2 * kU2fParameterSize || command.descriptor == nullptr) return;

    // Application parameter, flags and counter are what WebAuthn calls the authenticator data.
    Bytes data = ToBytes(ByteView(command.data).subspan(kU2fParameterSize, kU2fParameterSize));
    data.push_back(reply[0] & kU2fFlagsMask);
    Append(data, reply.subspan(1, kU2fReplyHeaderSize - 1));
    authData.assign(std::move(data));
    signature = ByteBuffer(reply.subspan(kU2fReplyHeaderSize));
    credential = *command.descriptor;
}

void CtapAuthenticatorGetAssertionResponse::decode_cbor(CborDecoder& decoder) {
    decoder.for_each_reply_member([&](uint8_t key) {
        if (key < kCredential || key > kLargeBlobKey) return;
        const auto& member = kMembers[key - kCredential];
        LOG_TRACE("%s", member.name);

        const CborItem& value = decoder.item();
        const bool is_boolean = value.argument == kCborTrue || value.argument == kCborFalse;
        if (value.is(member.type) && (key != kUserSelected || is_boolean)) {
            decode_member(decoder, key);
        } else {
            LOG_TRACE("%s: %s", member.name, member.complaint);
        }
    });
}

void CtapAuthenticatorGetAssertionResponse::decode_member(CborDecoder& decoder, uint8_t key) {
    LOG_AS("CtapAuthenticatorGetAssertionResponse::decode_cbor");
    const CborItem& value = decoder.item();
    switch (static_cast<Key>(key)) {
        case kCredential:
            credential.decode_cbor(decoder);
            break;
        case kAuthData:
            authData = value.bytes;
            LOG_TRACE("Key::AuthData: %s", authData.hex().c_str());
            break;
        case kSignature:
            signature = value.bytes;
            LOG_TRACE("Key::Signature: %s", signature.hex().c_str());
            break;
        case kUser:
            user.decode_cbor(decoder);
            break;
        case kNumberOfCredentials:
            numberOfCredentials = static_cast<uint32_t>(value.argument);
            LOG_TRACE("Key::NumberOfCredentials: %u", numberOfCredentials);
            break;
        case kUserSelected:
            userSelected = value.is_true();
            LOG_TRACE("Key::UserSelected: %s", BoolText(userSelected));
            break;
        case kLargeBlobKey:
            largeBlobKey = value.bytes;
            LOG_TRACE("Key::LargeBlobKey: %s", kHiddenValue);
            break;
    }
}
