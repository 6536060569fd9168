// Reading the offline cache's document. A member that is missing, or of another type, reads as its default.
#pragma once

#include <nlohmann/json.hpp>

#include "client/server/json_object.h"

inline constexpr int32_t kCoseEs256 = -7;
inline constexpr int32_t kCoseRs256 = -257;

inline std::string TextOf(const Json& object, const char* key, const char* default_text = "") {
    return object.contains(key) ? GetStringOrDefault(object[key], default_text) : default_text;
}

inline int32_t NumberOf(const Json& object, const char* key) {
    return object.contains(key) ? GetIntegerOrZero(object[key]) : 0;
}

inline bool HasList(const Json& object, const char* key) {
    return object.contains(key) && object[key].is_array();
}

inline Json ListOf(const Json& object, const char* key) {
    return HasList(object, key) ? object[key] : Json::array();
}

// The first entry of "credentials" with exactly this id, or null.
inline Json* FindCredential(Json& document, const std::string& id) {
    if (!HasList(document, "credentials")) return nullptr;
    for (Json& entry : document["credentials"]) {
        if (entry.is_object() && TextOf(entry, "id") == id) return &entry;
    }
    return nullptr;
}
