// What every message of the server's legacy OATH endpoint has: the member "type", which names the command.
#pragma once

#include "client/server/json_object.h"

class LegacyMfaServerJsonObject : public VNJsonObject {
public:
    LegacyMfaServerJsonObject() = default;
    explicit LegacyMfaServerJsonObject(const Json& json) { ReadMember(json, type); }

    bool IsValid() const override { return !type().empty(); }
    virtual void ToJson(Json& json) const { WriteMember(json, type); }

    JsonMember<std::string> type{"type"};
};
