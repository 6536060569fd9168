#include "client/server/responses.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "client/log/log.h"

LegacyMfaServerJsonResponse::LegacyMfaServerJsonResponse(const Json& json) : LegacyMfaServerJsonObject(json) {
    ReadMembers(json, error_code, error_message);
    const Json& code = MemberOf(json, error_code.key);
    _succeeded = code.is_number_integer() && code.get<uint64_t>() == 0;
}

SendPushMessageResponse::SendPushMessageResponse(const Json& json) : LegacyMfaServerJsonResponse(json) {
    ReadMember(json, authn_user_req_id);
}

ValidateOtpResponse::ValidateOtpResponse(const Json& json) : LegacyMfaServerJsonResponse(json) {
    ReadMember(json, offline_codes);
}

Token::Token(const Json& json) : LegacyMfaServerJsonObject(json) {
    ReadMembers(json, username, email, activation_status, assigned_to_id, device_status, device_type, otp_length,
                otp_type, psn, token_alias, token_id);
    assigned = GetIntegerOrZero(MemberOf(json, assigned.key)) == 1;
}

FindUserResponse::FindUserResponse(const Json& json) : LegacyMfaServerJsonResponse(json) {
    ReadMembers(json, username, first_name, last_name, email, mobile, user_status);
    bypass_mfa = GetStringOrDefault(MemberOf(json, bypass_mfa.key)) == "1";
    vip = MemberOf(json, vip.key) == Json(true);
    if (const Json& list = MemberOf(json, devices.key); list.is_array()) {
        for (const Json& device : list) devices.value.emplace_back(device);
    }
}

FindUserResponse::~FindUserResponse() {
    LOG_TRACE("START");
}

GetMfaServerTimeResponse::GetMfaServerTimeResponse(const Json& json) : LegacyMfaServerJsonResponse(json) {
    const Json& time = MemberOf(json, system_time.key);
    if (time.is_number_float()) {
        // The library's own conversion is undefined for a number out of range.
        system_time = static_cast<int32_t>(std::clamp<double>(time.get<double>(), INT32_MIN, INT32_MAX));
    } else {
        system_time = time.get<int32_t>();
    }
}
