// The root of every JSON message class, and the rules by which their members are read and written.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "client/server/json_text.h"

class VNJsonObject {
public:
    virtual bool IsValid() const { return true; }
    virtual ~VNJsonObject() = default;
};

// A member of a message: its key beside its value. Calling it reads the value; assigning to it sets the value.
template <typename Value>
struct JsonMember {
    const char* key;
    Value value{};

    const Value& operator()() const { return value; }

    JsonMember& operator=(Value newValue) {
        value = std::move(newValue);
        return *this;
    }
};

// The member `key` of `object`; null when it is absent or `object` is null. For any other kind of `object` it throws
// the library's type_error 305.
const Json& MemberOf(const Json& object, const char* key);

std::string GetStringOrDefault(const Json& value, const std::string& defaultText = {});

// The low 32 bits of an integer; 0 for a value of any other type.
int32_t GetIntegerOrZero(const Json& value);

// A member that is absent or of another type reads as empty, or as 0.
void ReadMember(const Json& object, JsonMember<std::string>& member);
void ReadMember(const Json& object, JsonMember<int32_t>& member);

template <typename... Members>
void ReadMembers(const Json& object, Members&... members) {
    (ReadMember(object, members), ...);
}

// `object` must be an object already. The library would turn a null into one, but breaks it if memory runs out then.
void WriteMember(Json& object, const JsonMember<std::string>& member);
void WriteMemberUnlessEmpty(Json& object, const JsonMember<std::string>& member);
