#include "client/server/requests.h"

#include <nlohmann/json.hpp>

#include "client/log/log.h"
#include "platform/secret.h"

namespace {

// The server expects this number as a JSON string.
template <typename Delivery>
void WriteDeliveryMethod(Json& json, const JsonMember<Delivery>& member) {
    json[member.key] = std::to_string(static_cast<int32_t>(member()));
}

}  // namespace

void LegacyMfaServerJsonRequest::ToJson(Json& json) const {
    LegacyMfaServerJsonObject::ToJson(json);
    if (login_name().empty() || login_key().empty()) return;
    WriteMember(json, login_name);
    WriteMember(json, login_key);
}

std::string LegacyMfaServerJsonRequest::ToJsonString(int indent) const {
    Json json = Json::object();
    WriteOwnMembers(json);
    ToJson(json);
    return json.dump(indent);
}

void SendOtpRequest::WriteOwnMembers(Json& json) const {
    WriteMember(json, username);
    WriteDeliveryMethod(json, delivery_method);
}

void SendPushMessageRequest::WriteOwnMembers(Json& json) const {
    for (const auto* member : {&username, &authn_account, &authn_reason, &rp, &app_name}) WriteMember(json, *member);
    WriteDeliveryMethod(json, delivery_method);
}

ValidateOtpRequest::ValidateOtpRequest() : LegacyMfaServerJsonRequest(REQUEST_TYPE) {
    LOG_TRACE("START");
}

ValidateOtpRequest::~ValidateOtpRequest() {
    Wipe(otp.value.data(), otp.value.size());
    LOG_TRACE("START");
}

void ValidateOtpRequest::WriteOwnMembers(Json& json) const {
    WriteMember(json, username);
    WriteMember(json, otp);
    if (ocodes() != 0) json[ocodes.key] = ocodes();
    WriteMemberUnlessEmpty(json, psn);
}

void FindUserRequest::WriteOwnMembers(Json& json) const {
    WriteMember(json, username);
}
