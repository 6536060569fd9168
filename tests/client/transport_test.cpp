#include "tests/support.h"

#include <winhttp.h>

#include <atomic>

#include "client/build_settings.h"
#include "client/server/commands.h"
#include "platform/https_client.h"
#include "tests/client/winhttp_watch.h"
#include "tests/slow_servers.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kLogin[] = R"("vnAccountLoginKey":"rig-api-key-5f1c9e","vnAccountLoginName":"rig-api-token"})";

// Every exchange is watched, and none sets a time-out on a step that WinHTTP is working on: under Wine that races with
// WinHTTP's own thread dropping the connection, and crashes.
class Transport : public UnitTest {
protected:
    void TearDown() override {
        // An exchange given up at the time-out closes its request at once, unless WinHTTP holds its thread.
        static_cast<void>(watch.AwaitAllClosed(&WinHttpWatch::Request::requestClosed, seconds(1)));
        EXPECT_THAT(watch.SetWhileUnderWay(), IsEmpty());
        EXPECT_EQ(watch.CallbacksAfterClosing(), 0);
    }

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

    // At the time-out, and not before it, naming the step that was under way.
    void ExpectGivingUpInTime(const std::string& stage) {
        registry.Set("ConnectionTimeoutSeconds", std::to_string(kSlowTimeOutSeconds));
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(Outcome(), kNotReachable);
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_GE(took, kSlowTimeOutSeconds * 1000 - 50);
        EXPECT_LT(took, kSlowBoundMs);

        // Between the chunks of a body the exchange waits for the next one, unless one has just come and is being read.
        // The step's own time-out, which is what was left, may end it a moment before the exchange gives up, with an
        // error of its own: Wine gives the socket's, 10060.
        const auto named = [](const std::string& step) {
            return testing::ContainsRegex("HTTP POST connect_fail_error_code: \\d+ error: " + step + " ");
        };
        if (stage == "waiting for the body") {
            EXPECT_THAT(machine.ReadTraceLog(), testing::AnyOf(named(stage), named("reading the body")));
        } else {
            EXPECT_THAT(machine.ReadTraceLog(), named(stage));
        }
    }

    static constexpr char kNotReachable[] = "9999 The server is not reachable.";
    static constexpr char kNotParsed[] = "9998 Failed to parse the response JSON";

    WinHttpWatch watch{faults};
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
    ExpectGivingUpInTime("connecting and sending");
}

TEST_F(Transport, GivesUpOnAServerThatNeverAnswers) {
    machine.Misbehave("find_user", {{"how", "say_nothing"}});
    ExpectGivingUpInTime("connecting and sending");  // as the table of slow servers says
}

TEST_F(Transport, GivesUpOnAServerThatNeverFinishes) {
    machine.Misbehave("find_user", {{"how", "trickle"}, {"body", R"({"errorCode":0})"}});
    ExpectGivingUpInTime("waiting for the body");
}

// On a path that carries the request at once and the server's bytes 2,000 a second, the handshake ends in time and the
// request reaches the server; its long reply cannot come back in time.
TEST_F(Transport, GivesUpOnAPathThatCarriesTheRequestButNotTheReply) {
    machine.StartServer({{"slow", slow_servers::kSlowPathBytesASecond}});
    machine.AnswerNext("find_user", slow_servers::kLongReply);
    ExpectGivingUpInTime("waiting for the body");
    EXPECT_THAT(machine.TakeCommands(), ElementsAre("find_user"));
}

// Whatever the server keeps back, and however it spaces what it sends or how much, the exchange ends at the time-out.
class SlowServerTransport : public Transport, public testing::WithParamInterface<SlowServer> {};

TEST_P(SlowServerTransport, IsGivenUpAtTheTimeOut) {
    machine.Misbehave("find_user", GetParam().mischief);
    ExpectGivingUpInTime(GetParam().stage);
}

INSTANTIATE_TEST_SUITE_P(Transport, SlowServerTransport, testing::ValuesIn(kSlowServers),
                         [](const auto& server) { return std::string(server.param.name); });

// A call into WinHTTP that a stand-in holds for longer than the time-out, before or after it does its work, and the
// step that the exchange has begun last when it gives up.
struct HeldCall {
    void (*hold)(ImportOverrides& faults, bool before);
    const char* name;
    const char* stage;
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
#define HELD_CALL(function, stage)       \
    HeldCall {                           \
        HOLD(function), #function, stage \
    }

class HeldCallTransport : public Transport, public testing::WithParamInterface<std::tuple<HeldCall, bool>> {};

// The time-out holds even when WinHTTP keeps the thread that calls it, whether or not the step is done meanwhile.
TEST_P(HeldCallTransport, IsGivenUpAtTheTimeOut) {
    const auto& [call, before] = GetParam();
    call.hold(faults, before);
    ExpectGivingUpInTime(call.stage);
}

const HeldCall kHeldCalls[] = {
    HELD_CALL(WinHttpSendRequest, "connecting and sending"),
    HELD_CALL(WinHttpReceiveResponse, "waiting for the answer"),
    HELD_CALL(WinHttpQueryHeaders, "waiting for the answer"),  // for the status, which is no step of its own
    HELD_CALL(WinHttpQueryDataAvailable, "waiting for the body"),
    HELD_CALL(WinHttpReadData, "reading the body"),
};

INSTANTIATE_TEST_SUITE_P(Transport, HeldCallTransport, testing::Combine(testing::ValuesIn(kHeldCalls), testing::Bool()),
                         [](const auto& held) {
                             return std::string(std::get<0>(held.param).name) +
                                    (std::get<1>(held.param) ? "Before" : "After");
                         });

// A step that WinHTTP ends inside the call that begins it, past the time-out, is the last: nothing more is asked of the
// server.
TEST_F(Transport, NoStepBeginsAfterTheTimeOut) {
    HELD_CALL(WinHttpReceiveResponse, "").hold(faults, false);
    static std::atomic<int> asked;
    asked = 0;
    OVERRIDE_IMPORT(faults, WinHttpQueryDataAvailable, [](auto real, HINTERNET request, DWORD* available) {
        ++asked;
        return real(request, available);
    });
    ExpectGivingUpInTime("waiting for the answer");
    Sleep(kSlowBoundMs);  // until well after the held call has come back
    EXPECT_EQ(asked, 0);
}

// What is left behind at the time-out lets go of its connection at the latest a time-out after the server's last byte,
// because each step's time-outs are what was left of the exchange's, and never more.
class FallingSilentTransport : public Transport, public testing::WithParamInterface<SlowServer> {};

// A byte a second, past the time-out, of the head or of the next chunk's size line; then nothing.
constexpr int kSilentAfterSeconds = kSlowTimeOutSeconds + 3;

TEST_P(FallingSilentTransport, LetsGoOfTheConnectionWithinATimeOutOfTheLastByte) {
    machine.Misbehave("find_user", GetParam().mischief);
    ExpectGivingUpInTime(GetParam().stage);

    Json hangUps;
    for (const ULONGLONG end = GetTickCount64() + kSilentAfterSeconds * 1000 + kSlowBoundMs + 2000;
         hangUps.empty() && GetTickCount64() < end; Sleep(100)) {
        hangUps = machine.outside.Call("server.take_hang_ups");
    }
    ASSERT_EQ(hangUps.size(), 1U) << "the connection is still held";
    EXPECT_LT(hangUps[0].get<double>(), kSlowBoundMs / 1000.0);
}

const SlowServer kFallingSilent[] = {
    {"HeadBytesThenSilence",
     {{"how", "trickle_head"}, {"gap", 1.0}, {"count", kSilentAfterSeconds}},
     "connecting and sending"},
    {"ChunkSizeDigitsThenSilence",
     {{"how", "stream"},
      {"body", slow_servers::kFirstChunk},
      {"end", "0"},
      {"gap", 1.0},
      {"lasting", kSilentAfterSeconds},
      {"then", "silence"}},
     "waiting for the body"},
};

INSTANTIATE_TEST_SUITE_P(Transport, FallingSilentTransport, testing::ValuesIn(kFallingSilent),
                         [](const auto& server) { return std::string(server.param.name); });

// Nothing of an exchange is let go before WinHTTP has said that it is done with the request, however late it says so:
// not its connection, nor its session, nor the exchange, which that last callback still reaches. Whether the exchange
// ended or was given up.
TEST_F(Transport, LetsGoOfAnExchangeOnlyOnceWinHttpIsDoneWithIt) {
    watch.DelayClosing(milliseconds(500));
    EXPECT_EQ(Outcome(), "0 OK");
    machine.Misbehave("find_user", {{"how", "say_nothing"}});
    ExpectGivingUpInTime("connecting and sending");

    ASSERT_TRUE(watch.AwaitAllClosed(&WinHttpWatch::Request::sessionClosed, seconds(kSlowTimeOutSeconds + 5)));
    const auto requests = watch.Requests();
    ASSERT_EQ(requests.size(), 2U);
    for (const WinHttpWatch::Request& request : requests) {
        EXPECT_GT(request.toldClosing, request.requestClosed);
        EXPECT_GT(request.connectionClosed, request.toldClosing);
        EXPECT_GT(request.sessionClosed, request.toldClosing);
    }
}

// An exchange sends its own copy of the request: what is left behind at the time-out may send it once the caller has
// gone, and has freed or reused its own.
TEST_F(Transport, WhatIsLeftBehindSendsItsOwnCopyOfTheRequest) {
    struct Hold {
        const UniqueKernelHandle letGo{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        const UniqueKernelHandle received{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    };
    const auto hold = std::make_shared<Hold>();
    OVERRIDE_IMPORT(faults, WinHttpSendRequest, [hold](auto real, auto... arguments) {
        WaitForSingleObject(hold->letGo.get(), 30000);
        const BOOL began = real(arguments...);
        WaitForSingleObject(hold->received.get(), 30000);  // so that the request is not closed before it is sent
        return began;
    });

    const std::string sent = R"({"type":"find_user","username":"alice"})";
    std::string body = sent;
    std::wstring headers = L"Content-Type: application/json\r\nX-Kept: yes\r\n";
    const std::wstring url =
        L"https://127.0.0.1:" + std::to_wstring(machine.serverPort) + L"/AuthServer/REST/OATH/OATHServer.aspx";
    const auto outcome = HttpPost({url, headers, body, seconds(1)});
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(outcome));
    EXPECT_EQ(std::get<HttpFailure>(outcome).reason, static_cast<DWORD>(ERROR_WINHTTP_TIMEOUT));
    EXPECT_STREQ(std::get<HttpFailure>(outcome).text, "connecting and sending");

    std::ranges::fill(body, 'X');
    std::ranges::fill(headers, L'X');
    SetEvent(hold->letGo.get());
    Json requests = Json::array();
    for (const ULONGLONG end = GetTickCount64() + 10000; requests.empty() && GetTickCount64() < end; Sleep(50)) {
        requests = machine.TakeRequests();
    }
    SetEvent(hold->received.get());
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0]["body"], sent);
    EXPECT_EQ(requests[0]["headers"].value("x-kept", ""), "yes");
    EXPECT_TRUE(watch.AwaitAllClosed(&WinHttpWatch::Request::sessionClosed, seconds(10)));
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
