// The base classes of the FIDO2 API's messages, and the member kinds that only these messages have.
#pragma once

#include <type_traits>

#include "client/server/json_object.h"
#include "fido2/byte_buffer.h"
#include "fido2/webauthn/enums.h"

// A byte string travels as base64url.
void ReadMember(const Json& object, JsonMember<ByteBuffer>& member);
void WriteMemberUnlessEmpty(Json& object, const JsonMember<ByteBuffer>& member);

// An enumeration travels as its word, or as null when it has none.
void WriteWord(Json& object, const char* key, const char* word);

template <typename Enum, typename = std::enable_if_t<std::is_enum_v<Enum>>>
void ReadMember(const Json& object, JsonMember<Enum>& member) {
    member = ValueNamed<Enum>(GetStringOrDefault(MemberOf(object, member.key)));
}

template <typename Enum, typename = std::enable_if_t<std::is_enum_v<Enum>>>
void WriteMember(Json& object, const JsonMember<Enum>& member) {
    WriteWord(object, member.key, NameOf(member()));
}

class VNWebAuthnJsonObject : public VNJsonObject {};

class VNWebAuthnJsonRequest : public VNWebAuthnJsonObject {
public:
    virtual void ToJson(Json& json) const = 0;

    // Compact for a negative indent.
    std::string ToJsonString(int indent) const;
};

// A credential's public key, which the server hands out for the offline cache.
struct OfflineCredential {
    JsonMember<std::string> public_key{"publicKey"};  // base64url
    JsonMember<int32_t> algorithm{"algorithm"};       // a COSE algorithm identifier

    bool present() const { return !public_key().empty(); }
};

// The server's verdict on an assertion, and the base of its other reply.
class VNWebAuthnJsonResponse : public VNWebAuthnJsonObject {
public:
    static constexpr char kClassName[] = "VNWebAuthnJsonResponse";

    VNWebAuthnJsonResponse() = default;
    explicit VNWebAuthnJsonResponse(const Json& json);

    // A missing or unknown status is no success.
    bool succeeded() const { return status() == WebAuthnStatus::ok; }

    JsonMember<WebAuthnStatus> status{"status"};
    JsonMember<std::string> error_message{"errorMessage"};
    JsonMember<OfflineCredential> offline_credential{"offlineCredential"};
};
