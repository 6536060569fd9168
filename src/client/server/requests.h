// The five requests of the legacy OATH endpoint. Every text in them is UTF-8.
#pragma once

#include "client/server/legacy_object.h"

// The server numbers the ways of delivery differently for its two commands.
enum class OtpDelivery : int32_t { sms = 0, email = 1, voice = 2 };
enum class PushDelivery : int32_t { sms = 0, app = 2, voice = 4 };

class LegacyMfaServerJsonRequest : public LegacyMfaServerJsonObject {
public:
    // Writes "type" and, when both are set, the login members. A request's own members are left to ToJsonString.
    void ToJson(Json& json) const final;

    // Compact for a negative indent. Throws the library's type_error 316 for a text that is not UTF-8.
    std::string ToJsonString(int indent) const;

    // The transport sets these, after it has logged the request.
    JsonMember<std::string> login_name{"vnAccountLoginName"};
    JsonMember<std::string> login_key{"vnAccountLoginKey"};

protected:
    explicit LegacyMfaServerJsonRequest(const char* command) { type = command; }
    virtual void WriteOwnMembers(Json& /*json*/) const {}
};

class SendOtpRequest final : public LegacyMfaServerJsonRequest {
public:
    static constexpr char kClassName[] = "SendOtpRequest";
    static constexpr char REQUEST_TYPE[] = "send_oath_otp";

    SendOtpRequest() : LegacyMfaServerJsonRequest(REQUEST_TYPE) {}
    bool IsValid() const override { return type() == REQUEST_TYPE && !username().empty(); }

    JsonMember<std::string> username{"username"};
    JsonMember<OtpDelivery> delivery_method{"deliveryMethod"};

private:
    void WriteOwnMembers(Json& json) const override;
};

class SendPushMessageRequest final : public LegacyMfaServerJsonRequest {
public:
    static constexpr char kClassName[] = "SendPushMessageRequest";
    static constexpr char REQUEST_TYPE[] = "send_push_message";

    SendPushMessageRequest() : LegacyMfaServerJsonRequest(REQUEST_TYPE) {}
    bool IsValid() const override { return type() == REQUEST_TYPE && !username().empty(); }

    JsonMember<std::string> username{"username"};
    JsonMember<std::string> authn_account{"authnAccount"};
    JsonMember<std::string> authn_reason{"authnReason"};
    JsonMember<std::string> rp{"rp"};
    JsonMember<std::string> app_name{"appName"};
    JsonMember<PushDelivery> delivery_method{"deliveryMethod"};

private:
    void WriteOwnMembers(Json& json) const override;
};

class ValidateOtpRequest final : public LegacyMfaServerJsonRequest {
public:
    static constexpr char kClassName[] = "ValidateOtpRequest";
    static constexpr char REQUEST_TYPE[] = "validate_oath_otp";
    static constexpr int16_t kSendOfflineCodes = -1;

    ValidateOtpRequest();
    ~ValidateOtpRequest() override;
    bool IsValid() const override { return type() == REQUEST_TYPE && !username().empty() && !otp().empty(); }

    JsonMember<std::string> username{"username"};
    JsonMember<std::string> psn{"psn"};
    JsonMember<std::string> otp{"otp"};  // a passcode, or the id of a push to ask about
    JsonMember<int16_t> ocodes{"ocodes"};

private:
    void WriteOwnMembers(Json& json) const override;
};

class FindUserRequest final : public LegacyMfaServerJsonRequest {
public:
    static constexpr char kClassName[] = "FindUserRequest";
    static constexpr char REQUEST_TYPE[] = "find_user";

    FindUserRequest() : LegacyMfaServerJsonRequest(REQUEST_TYPE) {}
    bool IsValid() const override { return type() == REQUEST_TYPE && !username().empty(); }

    JsonMember<std::string> username{"username"};

private:
    void WriteOwnMembers(Json& json) const override;
};

class GetMfaServerTimeRequest final : public LegacyMfaServerJsonRequest {
public:
    static constexpr char kClassName[] = "GetMfaServerTimeRequest";
    static constexpr char REQUEST_TYPE[] = "get_system_time";

    GetMfaServerTimeRequest() : LegacyMfaServerJsonRequest(REQUEST_TYPE) {}
    bool IsValid() const override { return type() == REQUEST_TYPE; }
};
