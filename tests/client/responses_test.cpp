#include "tests/support.h"

#include "client/server/responses.h"

namespace {

using Response = UnitTest;

TEST_F(Response, OnlyTheIntegerZeroIsASuccess) {
    const struct {
        const char* text;
        int32_t code;
        bool succeeded;
    } cases[] = {
        {R"({"errorCode":0})", 0, true},
        {R"({"errorCode":-1})", -1, false},
        {R"({"errorCode":4294967297})", 1, false},
        {R"({"errorCode":4294967296})", 0, false},
        {R"({"errorCode":"0"})", 0, false},
        {R"({"errorCode":"9001"})", 0, false},
        {R"({"errorCode":0.0})", 0, false},
        {R"({"errorCode":false})", 0, false},
        {"{}", 0, false},
        {"null", 0, false},
    };
    for (const auto& [text, code, succeeded] : cases) {
        const ValidateOtpResponse response(ParseJson(text));
        EXPECT_EQ(response.error_code(), code) << text;
        EXPECT_EQ(response.succeeded(), succeeded) << text;
    }
}

TEST_F(Response, AUsersMembersTakeOneTypeEach) {
    const FindUserResponse user(
        ParseJson(R"({"type":"find_user","firstName":"José","email":7,"bypassMFA":"1","vip":true,
        "Devices":[{"deviceStatus":2,"assigned":1,"tokenID":"t"},{"deviceStatus":"2","assigned":true},null]})"));
    EXPECT_TRUE(user.IsValid());
    EXPECT_EQ(user.first_name(), "José");
    EXPECT_EQ(user.email(), "");
    EXPECT_TRUE(user.bypass_mfa() && user.vip());
    ASSERT_EQ(user.devices().size(), 3U);
    EXPECT_TRUE(user.devices()[0].assigned() && !user.devices()[0].IsActive() && user.devices()[0].token_id() == "t");
    EXPECT_TRUE(!user.devices()[1].assigned() && user.devices()[1].IsActive());

    for (const Json& value : {Json(1), Json(true), Json("true"), Json("01")}) {
        EXPECT_FALSE(FindUserResponse(Json{{"bypassMFA", value}}).bypass_mfa()) << value;
    }
    EXPECT_THAT(FindUserResponse(ParseJson(R"({"Devices":{"a":{}}})")).devices(), IsEmpty());
    EXPECT_THROW(FindUserResponse(ParseJson(R"({"Devices":["a"]})")), Json::type_error);
}

TEST_F(Response, TheServersTimeMustBeANumber) {
    const std::map<std::string, int32_t> times = {
        {"1700000000", 1700000000}, {"12.9", 12}, {"true", 1}, {"1e300", INT32_MAX}};
    for (const auto& [text, time] : times) {
        EXPECT_EQ(GetMfaServerTimeResponse(Json{{"systemTime", ParseJson(text)}}).system_time(), time);
    }
    for (const char* text : {"{}", "null", R"({"systemTime":"12"})"}) {
        EXPECT_THROW(GetMfaServerTimeResponse(ParseJson(text)), Json::type_error) << text;
    }
}

TEST(Masking, HidesSecretsHoweverTheyAreSpelt) {
    const Settings cases = {
        {R"({"a": "x:y", "otp" : "123456" , "b":1})", R"({"a": "x:y", "otp" : "********" , "b":1})"},
        {R"({"offlineCodes":"1,\"2\\","authnUserReqId":77})",
         R"({"offlineCodes":"********","authnUserReqId":"********"})"},
        {R"({"offline\u0043odes":[1,{"a":"]"}],"b":2})", R"({"offline\u0043odes":"********","b":2})"},
        {R"({"a":{"authnUserReqId":"id"},"a":"otp"})", R"({"a":{"authnUserReqId":"********"},"a":"otp"})"},
        {R"({"offlineCodes":"111,222)", "********"},
        {R"({offlineCodes: 111})", "********"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(MaskSecrets(text), masked);
}

}  // namespace
