#include "tests/support.h"

#include <fstream>

#include "client/util.h"

namespace {

class Util : public UnitTest {
protected:
    const std::filesystem::path sessions = machine.folder / "VeltraneID" / "CP Session Mgr";
    const int64_t now = std::time(nullptr);
};

TEST_F(Util, SplitsUserNames) {
    const std::wstring cases[][4] = {
        // name, default domain: domain, user
        {L"jdoe", L"CONTOSO", L"CONTOSO", L"jdoe"},
        {L"jdoe", L"", L".", L"jdoe"},
        {L"CORP\\jdoe", L"CONTOSO", L"CORP", L"jdoe"},
        {L"jdoe@corp@x", L"CONTOSO", L"corp@x", L"jdoe"},
        {L"CORP\\jdoe@x", L"", L"CORP", L"jdoe@x"},
        {L"\\jdoe", L"CONTOSO", L"", L"jdoe"},
        {L"", L"CONTOSO", L"CONTOSO", L""},
    };
    for (const auto& [qualified, defaultDomain, domain, user] : cases) {
        AccountName name;
        ASSERT_EQ(VNUtil::SplitDomainAndUsernameEx(qualified, name, true, defaultDomain), S_OK);
        EXPECT_EQ(name.domain.get(), domain) << qualified;
        EXPECT_EQ(name.user.get(), user) << qualified;
    }
}

TEST_F(Util, AWrongPasswordLeavesWindowsCodeAndMessage) {
    CkString text;
    DWORD code = 0;
    EXPECT_FALSE(VNUtil::AuthenticateUser(L"CONTOSO", L"alice", L"wrong", true, text, code));
    EXPECT_EQ(code, DWORD{ERROR_LOGON_FAILURE});
    EXPECT_THAT(std::string(text.utf8()), testing::EndsWith("\r\n.Error=1326"));
    EXPECT_THAT(machine.events.TakeIds(), ElementsAre(kFailed));
}

TEST_F(Util, ASessionRunsFromTheLastSignInForItsSeconds) {
    machine.WriteSessionFile(kAlice, now - 100);
    EXPECT_FALSE(VNUtil::IsSessionValid(kAlice));
    EXPECT_THAT(machine.events.TakeIds(), IsEmpty());

    const struct {
        const char* seconds;
        int64_t lastLogin;
        bool valid;
    } cases[] = {{"600", now - 100, true},  {"2147483647", now - 100, true}, {"50", now - 100, false},
                 {"600", now + 100, false}, {"2147483647", 0, false},        {"-600", now, false}};
    for (const auto& [seconds, lastLogin, valid] : cases) {
        registry.Set("SessionSeconds", seconds);
        machine.WriteSessionFile(kAlice, lastLogin);
        EXPECT_EQ(VNUtil::IsSessionValid(kAlice), valid) << seconds << ' ' << lastLogin - now;
        EXPECT_EQ(machine.events.TakeIds(), valid ? std::vector<DWORD>{} : std::vector{kSessionOver});
    }
}

TEST_F(Util, ADamagedOrBorrowedSessionFileIsNoSession) {
    Configure(machine, {{"SessionSeconds", "600"}, {"LogLevel", "T"}});
    machine.WriteSessionFile(kAlice, now - 1);
    const std::string alices = Machine::ReadTextFile(sessions / "alice.txt");
    machine.WriteSessionFile(kBob, now - 1);
    const std::string hashLine = Machine::ReadTextFile(sessions / "bob.txt").substr(alices.find('\n'));

    const std::string time = std::to_string(now - 1);
    for (const std::string& content : {alices, std::string(), time, std::to_string(now) + hashLine,
                                       time + std::string(100000, ' ') + hashLine, std::string(500, '\0')}) {
        std::ofstream(sessions / "bob.txt") << content;
        EXPECT_FALSE(VNUtil::IsSessionValid(kBob)) << content.substr(0, 80);
    }
    EXPECT_THAT(machine.ReadTraceLog(), Not(HasSubstr(hashLine.substr(1, 40))));
}

TEST_F(Util, ATypedNameCannotSteerTheSessionFilesPath) {
    registry.Set("SessionSeconds", "600");
    for (const char* name : {"..\\outside", "../outside"}) {
        machine.WriteSessionFile(name, now - 1);
        ASSERT_TRUE(std::filesystem::exists(sessions.parent_path() / "outside.txt"));
        EXPECT_FALSE(VNUtil::IsSessionValid(name)) << name;
    }

    bool opened = false;
    OVERRIDE_IMPORT(faults, CreateFileW, [&](auto real, auto... arguments) {
        opened = true;
        return real(arguments...);
    });
    EXPECT_FALSE(VNUtil::IsSessionValid("alice:stream"));
    EXPECT_FALSE(VNUtil::IsSessionValid(CkString(std::string(300, 'x'))));
    EXPECT_FALSE(opened);
}

TEST_F(Util, TheServerIsReachableWhenItTellsTheTime) {
    machine.AnswerNext("get_system_time", R"({"errorCode":5,"systemTime":1})");
    EXPECT_TRUE(VNUtil::IsMfaServerReachable());
    machine.AnswerNext("get_system_time", R"({"errorCode":0})");
    EXPECT_FALSE(VNUtil::IsMfaServerReachable());

    machine.TakeRequests();
    registry.Set("DisableMfaServerConnectivity", "1");
    EXPECT_FALSE(VNUtil::IsMfaServerReachable());
    EXPECT_THAT(machine.TakeCommands(), IsEmpty());
    EXPECT_THAT(machine.events.TakeIds(), ElementsAre(kProbeDisabled));
}

}  // namespace
