// The five replies of the legacy OATH endpoint. A constructor throws a Json::exception for a reply it cannot read.
#pragma once

#include <vector>

#include "client/server/legacy_object.h"

// The values of "errorCode" that mean more than "refused".
inline constexpr int32_t FIND_USER_NOT_FOUND = 9001;
inline constexpr int32_t kPushExpired = 9111;
inline constexpr int32_t kPushPending = 9116;

class LegacyMfaServerJsonResponse : public LegacyMfaServerJsonObject {
public:
    explicit LegacyMfaServerJsonResponse(const Json& json);

    // True only when the reply carried the JSON integer 0 in "errorCode". Ask this before granting anything:
    // error_code() is also 0 for a reply that says nothing at all.
    bool succeeded() const { return _succeeded; }

    JsonMember<int32_t> error_code{"errorCode"};
    JsonMember<std::string> error_message{"errorMessage"};

private:
    bool _succeeded = false;
};

class SendOtpResponse final : public LegacyMfaServerJsonResponse {
public:
    static constexpr char kClassName[] = "SendOtpResponse";
    using LegacyMfaServerJsonResponse::LegacyMfaServerJsonResponse;
};

class SendPushMessageResponse final : public LegacyMfaServerJsonResponse {
public:
    static constexpr char kClassName[] = "SendPushMessageResponse";
    explicit SendPushMessageResponse(const Json& json);

    JsonMember<std::string> authn_user_req_id{"authnUserReqId"};
};

class ValidateOtpResponse final : public LegacyMfaServerJsonResponse {
public:
    static constexpr char kClassName[] = "ValidateOtpResponse";
    explicit ValidateOtpResponse(const Json& json);

    JsonMember<std::string> offline_codes{"offlineCodes"};
};

// One of a user's devices.
class Token final : public LegacyMfaServerJsonObject {
public:
    explicit Token(const Json& json);
    bool IsValid() const override { return true; }
    bool IsActive() const { return device_status() == 0; }

    JsonMember<std::string> username{"username"};
    JsonMember<std::string> email{"email"};
    JsonMember<int32_t> activation_status{"activationStatus"};
    JsonMember<bool> assigned{"assigned"};
    JsonMember<int32_t> assigned_to_id{"assignedToID"};
    JsonMember<int32_t> device_status{"deviceStatus"};
    JsonMember<int32_t> device_type{"deviceType"};
    JsonMember<int32_t> otp_length{"otpLength"};
    JsonMember<int32_t> otp_type{"otpType"};
    JsonMember<std::string> psn{"psn"};
    JsonMember<std::string> token_alias{"tokenAlias"};
    JsonMember<std::string> token_id{"tokenID"};
};

class FindUserResponse final : public LegacyMfaServerJsonResponse {
public:
    static constexpr char kClassName[] = "FindUserResponse";
    explicit FindUserResponse(const Json& json);
    ~FindUserResponse() override;

    JsonMember<std::string> username{"username"};
    JsonMember<std::string> first_name{"firstName"};
    JsonMember<std::string> last_name{"lastName"};
    JsonMember<std::string> email{"email"};
    JsonMember<std::string> mobile{"mobile"};
    JsonMember<bool> bypass_mfa{"bypassMFA"};
    JsonMember<std::string> user_status{"userStatus"};
    JsonMember<bool> vip{"vip"};
    JsonMember<std::vector<Token>> devices{"Devices"};
};

class GetMfaServerTimeResponse final : public LegacyMfaServerJsonResponse {
public:
    static constexpr char kClassName[] = "GetMfaServerTimeResponse";

    // Alone among the members, "systemTime" must be there: it tells the server from anything else that answers.
    explicit GetMfaServerTimeResponse(const Json& json);

    JsonMember<int32_t> system_time{"systemTime"};
};
