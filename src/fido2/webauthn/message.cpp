#include "fido2/webauthn/message.h"

#include <nlohmann/json.hpp>

#include "client/log/log.h"

void ReadMember(const Json& object, JsonMember<ByteBuffer>& member) {
    member = ByteBuffer::FromBase64Url(GetStringOrDefault(MemberOf(object, member.key)));
}

void WriteMemberUnlessEmpty(Json& object, const JsonMember<ByteBuffer>& member) {
    if (!member().empty()) object[member.key] = member().base64url();
}

void WriteWord(Json& object, const char* key, const char* word) {
    object[key] = word != nullptr ? Json(word) : Json();
}

std::string VNWebAuthnJsonRequest::ToJsonString(int indent) const {
    Json json = Json::object();
    ToJson(json);
    return json.dump(indent);
}

VNWebAuthnJsonResponse::VNWebAuthnJsonResponse(const Json& json) {
    ReadMembers(json, status, error_message);
    if (const Json& member = MemberOf(json, offline_credential.key); member.is_object()) {
        OfflineCredential& credential = offline_credential.value;
        ReadMembers(member, credential.public_key, credential.algorithm);
        LOG_TRACE("Parsed offlineCredential: hasKey=%s, alg=%d, keyLen=%zu", BoolText(credential.present()),
                  credential.algorithm(), credential.public_key().size());
    }
}
