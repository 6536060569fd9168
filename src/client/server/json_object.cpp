#include "client/server/json_object.h"

#include <nlohmann/json.hpp>

const Json& MemberOf(const Json& object, const char* key) {
    static const Json kAbsent;
    if (object.is_null() || (object.is_object() && !object.contains(key))) return kAbsent;
    return object[key];
}

std::string GetStringOrDefault(const Json& value, const std::string& defaultText) {
    return value.is_string() ? value.get<std::string>() : defaultText;
}

int32_t GetIntegerOrZero(const Json& value) {
    return value.is_number_integer() ? static_cast<int32_t>(value.get<uint64_t>()) : 0;
}

void ReadMember(const Json& object, JsonMember<std::string>& member) {
    member = GetStringOrDefault(MemberOf(object, member.key));
}

void ReadMember(const Json& object, JsonMember<int32_t>& member) {
    member = GetIntegerOrZero(MemberOf(object, member.key));
}

void WriteMember(Json& object, const JsonMember<std::string>& member) {
    object[member.key] = member();
}

void WriteMemberUnlessEmpty(Json& object, const JsonMember<std::string>& member) {
    if (!member().empty()) WriteMember(object, member);
}
