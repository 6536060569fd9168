#include "tests/support.h"

#include <winhttp.h>

#include <atomic>

#include "client/build_settings.h"
#include "client/server/commands.h"
#include "tests/slow_servers.h"

namespace {

constexpr char kLogin[] = R"("vnAccountLoginKey":"rig-api-key-5f1c9e","vnAccountLoginName":"rig-api-token"})";

class Transport : public UnitTest {
protected:
    // "CODE MESSAGE" of a find_user call.
    static std::string Outcome() {
        FindUser command;
        command.request().username = kAlice;
        const PostResult result = command.Post();
        EXPECT_EQ(result.ok(), command.response() != nullptr);
        return std::to_string(result.error_code()) + ' ' + result.error_message();
    }

    template <typename Command>
    std::string BodyOf(Command& command) {
        EXPECT_TRUE(command.Post().ok() && command.response()->succeeded());
        return machine.TakeRequests().at(0)["body"];
    }

    // At the time-out, and not before it.
    void ExpectGivingUpInTime() {
        registry.Set("ConnectionTimeoutSeconds", std::to_string(kSlowTimeOutSeconds));
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(Outcome(), kNotReachable);
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_GE(took, kSlowTimeOutSeconds * 1000 - 50);
        EXPECT_LT(took, kSlowBoundMs);
    }

    static constexpr char kNotReachable[] = "9999 The server is not reachable.";
    static constexpr char kNotParsed[] = "9998 Failed to parse the response JSON";
};

TEST_F(Transport, TheSettingNamesTheHost) {
    using namespace build_settings;
    const Settings hosts = {
        {"sandbox", kSandboxServerHost},
        {"cloud", kProductionServerHost},
        {"legacy", kCloudServerHost},
        {"Sandbox", std::string("Sandbox") + kDomainSuffix},
        {"", kDomainSuffix},
        {"http://host:8443/path", "host:8443"},
        {"mfa.contoso.example/path", "mfa.contoso.example"},
        {"https://", ""},
        {std::string(124, 'x') + ".com", ""},
    };
    for (const auto& [setting, host] : hosts) {
        registry.Set("AuthServerURL", setting);
        EXPECT_EQ(GetMfaServer(), host) << setting;
    }
}

TEST_F(Transport, TheFiveCommandsTravelWithExactlyTheirBodies) {
    GetMfaServerTime time;
    EXPECT_EQ(BodyOf(time), R"({"type":"get_system_time",)" + std::string(kLogin));

    FindUser find;
    machine.AddUser("José\"");
    find.request().username = "José\"";
    EXPECT_EQ(BodyOf(find), R"({"type":"find_user","username":"José\"",)" + std::string(kLogin));

    SendOtp send;
    send.request().username = kAlice;
    send.request().delivery_method = OtpDelivery::email;
    EXPECT_EQ(BodyOf(send),
              R"({"deliveryMethod":"1","type":"send_oath_otp","username":"alice",)" + std::string(kLogin));

    SendPushMessage push;
    push.request().username = kAlice;
    push.request().app_name = "App";
    push.request().delivery_method = PushDelivery::voice;
    EXPECT_EQ(BodyOf(push), R"({"appName":"App","authnAccount":"","authnReason":"","deliveryMethod":"4","rp":"",)"
                            R"("type":"send_push_message","username":"alice",)" +
                                std::string(kLogin));

    ValidateOtp validate;
    validate.request().username = kAlice;
    validate.request().otp = machine.TokenCode(kAlice);
    validate.request().ocodes = -1;
    EXPECT_EQ(BodyOf(validate), R"({"ocodes":-1,"otp":")" + validate.request().otp() +
                                    R"(","type":"validate_oath_otp","username":"alice",)" + kLogin);
    EXPECT_THAT(validate.response()->offline_codes(), Not(IsEmpty()));
}

TEST_F(Transport, TheCredentialIsUtf8InTheHeaderAndOnlyWholeInTheBody) {
    Configure(machine, {{"AuthServerToken", "é"}, {"AuthServerKey", ""}});
    EXPECT_EQ(Outcome(), "9997 HTTP Status Code: 401");

    Json request = machine.TakeRequests().at(0);
    EXPECT_EQ(request["path"], "/AuthServer/REST/OATH/OATHServer.aspx");
    EXPECT_EQ(request["body"], R"({"type":"find_user","username":"alice"})");
    for (const char* framing : {"host", "content-length", "connection"}) request["headers"].erase(framing);
    EXPECT_EQ(request["headers"], (Json{{"authorization", "Basic w6k6"}, {"content-type", "application/json"}}));
}

TEST_F(Transport, NothingIsSentForAnInvalidRequestOrAnUnusableAddress) {
    EXPECT_EQ(FindUser().Post().error_message(), "The find_user request is invalid.");
    ValidateOtp withoutCode;
    withoutCode.request().username = kAlice;
    EXPECT_EQ(withoutCode.Post().error_code(), 9999U);

    FindUser notUtf8;
    notUtf8.request().username = "Jos\xE9";
    EXPECT_THROW(static_cast<void>(notUtf8.Post()), Json::type_error);

    for (const std::string& setting : {std::string("https://"), std::string(100, 'x') + ".example"}) {
        registry.Set("AuthServerURL", setting);
        EXPECT_EQ(Outcome(), kNotReachable);
    }
    EXPECT_THAT(machine.TakeCommands(), IsEmpty());
}

TEST_F(Transport, EveryBadReplyHasItsCode) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::string zero(1, '\0');
    const std::pair<Json, std::string> cases[] = {
        {{{"body", R"({"errorCode":9001})"}}, "0 OK"},
        {{{"status", 302}}, "9997 HTTP Status Code: 302"},
        {{{"status", 500}, {"body", R"({"errorCode":0})"}}, "9997 HTTP Status Code: 500"},
        {{{"status", 204}}, kNotParsed},
        {{{"body", "<html>"}}, kNotParsed},
        {{{"body", R"({"errorCode":0)"}}, kNotParsed},
        {{{"body", "[]"}}, kNotParsed},
        {{{"body", R"({"errorCode":0,"a":)" + deep + "}"}}, kNotParsed},
        {{{"body", R"({"errorCode":0,"a":")" + std::string(8 << 20, 'x') + "\"}"}}, kNotParsed},
        {{{"body", "{\"errorCode\":0} \t\r\n"}}, "0 OK"},
        {{{"body", "{\"errorCode\":0}\f"}}, kNotParsed},
        {{{"body", R"({"errorCode":0})" + zero}}, kNotParsed},
        {{{"body", R"({"errorCode":0})" + zero + R"({"errorCode":9001})"}}, kNotParsed},
        {{{"how", "chunked"}, {"body", R"({"errorCode":9001})"}}, "0 OK"},
        {{{"how", "cut_short"}, {"body", R"({"errorCode":0})"}}, kNotReachable},
        {{{"how", "cut_short"}, {"status", 204}}, kNotParsed},
        {{{"how", "cut_short"}, {"status", 304}}, "9997 HTTP Status Code: 304"},
        {{{"how", "hang_up"}}, kNotReachable},
    };
    for (const auto& [mischief, outcome] : cases) {
        machine.Misbehave("find_user", mischief);
        EXPECT_EQ(Outcome(), outcome) << mischief.dump().substr(0, 80);
        EXPECT_EQ(machine.TakeCommands().size(), 1U);
    }
}

TEST_F(Transport, TheKeyGoesOnlyToAVerifiedServer) {
    for (const char* certificate : {"unknown_root", "wrong_host", "none"}) {
        machine.StartServer({{"certificate", certificate}});
        EXPECT_EQ(Outcome(), kNotReachable) << certificate;
    }
    machine.StopServer();
    EXPECT_EQ(Outcome(), kNotReachable);
    EXPECT_THAT(machine.TakeCommands(), IsEmpty());
}

TEST_F(Transport, PlainHttpNeedsItsSwitchAndWarns) {
    machine.StartServer({{"certificate", "none"}});
    registry.Set("ConnectionAllowHttp", "1");
    EXPECT_EQ(Outcome(), "0 OK");
    EXPECT_THAT(machine.ReadTraceLog(), HasSubstr("http communications SHOULD NOT BE ALLOWED"));
}

TEST_F(Transport, GivesUpOnAServerThatNeverShakesHands) {
    machine.StartServer({{"mute", true}});
    ExpectGivingUpInTime();
}

TEST_F(Transport, GivesUpOnAServerThatNeverAnswers) {
    machine.Misbehave("find_user", {{"how", "say_nothing"}});
    ExpectGivingUpInTime();
}

TEST_F(Transport, GivesUpOnAServerThatNeverFinishes) {
    machine.Misbehave("find_user", {{"how", "trickle"}, {"body", R"({"errorCode":0})"}});
    ExpectGivingUpInTime();
}

// Whatever the server keeps back, and however it spaces what it sends or how much, the exchange ends at the time-out.
class SlowServerTransport : public Transport, public testing::WithParamInterface<SlowServer> {};

TEST_P(SlowServerTransport, IsGivenUpAtTheTimeOut) {
    machine.Misbehave("find_user", GetParam().mischief);
    ExpectGivingUpInTime();
}

INSTANTIATE_TEST_SUITE_P(Transport, SlowServerTransport, testing::ValuesIn(kSlowServers),
                         [](const auto& server) { return std::string(server.param.name); });

// A call into WinHTTP that a stand-in holds for longer than the time-out, before or after it does its work.
struct HeldCall {
    void (*hold)(ImportOverrides& faults, bool before);
    const char* name;
};

void PrintTo(const HeldCall& call, std::ostream* out) {
    *out << call.name;
}

#define HOLD(function)                                                             \
    [](ImportOverrides& faults, bool before) {                                     \
        OVERRIDE_IMPORT(faults, function, [before](auto real, auto... arguments) { \
            if (before) Sleep(kSlowBoundMs + 2000);                                \
            const auto result = real(arguments...);                                \
            if (!before) Sleep(kSlowBoundMs + 2000);                               \
            return result;                                                         \
        });                                                                        \
    }
#define HELD_CALL(function)       \
    HeldCall {                    \
        HOLD(function), #function \
    }

class HeldCallTransport : public Transport, public testing::WithParamInterface<std::tuple<HeldCall, bool>> {};

// The time-out holds even when WinHTTP keeps the thread that calls it, whether or not the step is done meanwhile.
TEST_P(HeldCallTransport, IsGivenUpAtTheTimeOut) {
    const auto& [call, before] = GetParam();
    call.hold(faults, before);
    ExpectGivingUpInTime();
}

const HeldCall kHeldCalls[] = {
    HELD_CALL(WinHttpSendRequest),        HELD_CALL(WinHttpReceiveResponse), HELD_CALL(WinHttpQueryHeaders),
    HELD_CALL(WinHttpQueryDataAvailable), HELD_CALL(WinHttpReadData),
};

INSTANTIATE_TEST_SUITE_P(Transport, HeldCallTransport, testing::Combine(testing::ValuesIn(kHeldCalls), testing::Bool()),
                         [](const auto& held) {
                             return std::string(std::get<0>(held.param).name) +
                                    (std::get<1>(held.param) ? "Before" : "After");
                         });

// A step that WinHTTP ends inside the call that begins it, past the time-out, is the last: nothing more is asked of the
// server.
TEST_F(Transport, NoStepBeginsAfterTheTimeOut) {
    HELD_CALL(WinHttpReceiveResponse).hold(faults, false);
    static std::atomic<int> asked;
    asked = 0;
    OVERRIDE_IMPORT(faults, WinHttpQueryDataAvailable, [](auto real, HINTERNET request, DWORD* available) {
        ++asked;
        return real(request, available);
    });
    ExpectGivingUpInTime();
    Sleep(kSlowBoundMs);  // until well after the held call has come back
    EXPECT_EQ(asked, 0);
}

// Half a second of margin, by the server's clock, covers the way back through TLS and WinHTTP on a busy machine.
TEST_F(Transport, AReplyJustInsideTheTimeOutIsTaken) {
    registry.Set("ConnectionTimeoutSeconds", "10");
    machine.Misbehave("find_user", {{"after", 9.5}, {"body", R"({"errorCode":0})"}});
    EXPECT_EQ(Outcome(), "0 OK");
}

TEST_F(Transport, TheLogShowsTheExchangeWithoutItsSecrets) {
    registry.Set("LogLevel", "T");
    for (const std::string& reply :
         {std::string(R"({"authnUserReqId":"SECRET-1","offlineCodes":"SECRET-2"})"),
          std::string(R"({"offlineCodes":"SECRET-3)"),
          R"({"offlineCodes":"SECRET-5"})" + std::string(1, '\0') + R"({"otp":"SECRET-6"})"}) {
        machine.AnswerNext("validate_oath_otp", reply);
        ValidateOtp command;
        command.request().username = kAlice;
        command.request().otp = "SECRET-4";
        static_cast<void>(command.Post());
    }
    const std::string log = machine.ReadTraceLog();
    EXPECT_THAT(log, HasSubstr("VNHttp<class ValidateOtpRequest,class ValidateOtpResponse>::PostJson["));
    EXPECT_THAT(
        log,
        HasSubstr("{\n  \"otp\": \"********\",\n  \"type\": \"validate_oath_otp\",\n  \"username\": \"alice\"\n}"));
    EXPECT_THAT(log, HasSubstr(R"({"authnUserReqId":"********","offlineCodes":"********"})"));
    EXPECT_THAT(log, Not(HasSubstr("SECRET")));
}

}  // namespace
