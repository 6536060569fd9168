// The sign-in decision: each refusal and each waiver.
#include "tests/sign_in/fixture.h"

namespace {

using Decision = DllTest;
using Commands = std::vector<std::string>;

const std::string kNowRequired = "refused: Policy requires a second factor authentication";
const std::string kNowWaived = "refused: Policy does not require a second factor authentication at this time";
const std::string kNotConfigured =
    "refused: Server not reachable. The system is NOT configured. Check your configuration settings in registry and "
    "set "
    "AuthServerToken and AuthServerKey.";
const std::string kToken = "the code on Alice's token";
const std::string kBobIn = "signed in: CONTOSO\\bob";
const std::string kCarolIn = "signed in: CONTOSO\\carol";

// The password alone, even offline. Once the server answers, it lets in Bob by its bypass flag and Carol, who has no
// active device, by "SFAFallbackOption"; Alice needs a second factor.
void LetBobAndCarolInByTheServersWord(Machine& machine) {
    Configure(machine, {{"AllowOffLineAuth", "2"}, {"SFAFallbackOption", "2"}});
    machine.outside.Call("server.oath.add_user", {{"user", kBob}, {"bypass", true}});
    machine.AddUser("carol");
    machine.outside.Call("server.oath.add_user", {{"user", "carol"}, {"devices", {1}}});
}

struct Case {
    const char* name;
    Settings settings;
    std::string passcode;
    std::string outcome;
    std::vector<DWORD> events;
    Json user = Json::object();  // what the server knows of Alice; null if nothing
    std::string password = kPassword;
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

// Each case holds for the user's own tile, the other-user tile, and the credential prompt.
class OneSubmit : public DllTest, public testing::WithParamInterface<Case> {};

TEST_P(OneSubmit, OnEveryKindOfTile) {
    const Case& row = GetParam();
    Configure(machine, row.settings);
    if (Json user = row.user; !user.is_null()) {
        user["user"] = kAlice;
        machine.outside.Call("server.oath.add_user", user);
    } else {
        machine.outside.Call("server.oath.remove_user", {{"user", kAlice}});
    }

    const auto check = [&](Tile tile) {
        machine.events.Take();
        EXPECT_EQ(tile.SignIn(kAlice, row.passcode == kToken ? machine.TokenCode(kAlice) : row.passcode, row.password),
                  row.outcome);
        std::vector<DWORD> events = machine.events.TakeIds();
        events.erase(std::unique(events.begin(), events.end()), events.end());
        EXPECT_EQ(events, row.events);
    };
    check(host.UserTile(kAlice, CPUS_UNLOCK_WORKSTATION));
    check(host.OtherUserTile());
    check(host.OtherUserTile(CPUS_CREDUI));
}

const Json kKnown = Json::object();
const Json kNoActiveDevice = {{"devices", {1, 2}}};

const Case kCases[] = {
    {"RightPasscode", {}, kToken, kAliceIn, {kSucceeded}},
    {"WrongPasscode", {}, "wrong", kInvalid, {kFailed}},
    {"NoPasscode", {}, "", kInvalid, {}},
    {"BlankPasscodeAndUnknownMethod", {{"AutoAuthMethod", "pushappsms"}}, " \t", kInvalid, {}},
    {"NoPassword", {}, kToken, "refused: Password required", {}, kKnown, ""},
    {"WrongPassword", {}, kToken, kInvalid, {kFailed}, kKnown, "wrong"},
    {"NoApiKey", {{"AuthServerKey", ""}, {"AllowOffLineAuth", "2"}}, kToken, kNotConfigured, {}},
    {"BypassCode", {{"BypassCode", "{pt}let-me-in"}}, "let-me-in", kAliceIn, {kBypassUsed, kSucceeded}},
    {"BypassCodeWithWrongPassword", {{"BypassCode", "let-me-in"}}, "let-me-in", kInvalid, {kFailed}, kKnown, "wrong"},
    {"WhitelistedDomain", {{"SFADomainWhiteList", "other,contoso"}}, "", kAliceIn, {kSucceeded}},
    {"WhitelistedDomainWithWrongPassword",
     {{"SFADomainWhiteList", "contoso"}},
     "",
     kInvalid,
     {kFailed},
     kKnown,
     "wrong"},
    {"AnotherDomainWhitelisted", {{"SFADomainWhiteList", "other"}}, "", kInvalid, {}},
    {"ServersBypassFlag", {}, "", kAliceIn, {kSucceeded}, {{"bypass", true}}},
    {"UnknownUser", {}, "", kInvalid, {}, nullptr},
    {"UnknownUserUnderOption1", {{"SFAFallbackOption", "1"}}, "", kAliceIn, {kSucceeded}, nullptr},
    {"UnknownUserUnderOption2", {{"SFAFallbackOption", "2"}}, "", kInvalid, {}, nullptr},
    {"NoDeviceUnderOption1", {{"SFAFallbackOption", "1"}}, "", kInvalid, {}, kNoActiveDevice},
    {"NoDeviceUnderOption2", {{"SFAFallbackOption", "2"}}, "", kAliceIn, {kSucceeded}, kNoActiveDevice},
    {"NoDeviceUnderOption3", {{"SFAFallbackOption", "3"}}, "", kInvalid, {}, kNoActiveDevice},
    {"ActiveDeviceUnderOption2", {{"SFAFallbackOption", "2"}}, "", kInvalid, {}, {{"devices", {1, 0}}}},
    {"PasswordOnlyOfflineButOnline", {{"AllowOffLineAuth", "2"}}, "", kInvalid, {}},
};
INSTANTIATE_TEST_SUITE_P(Decision, OneSubmit, testing::ValuesIn(kCases));

TEST_F(Decision, ASubmitAsksTheServerNoMoreThanItMust) {
    const auto commandsOf = [&](Tile tile, const std::string& passcode) {
        machine.TakeRequests();
        EXPECT_EQ(tile.SignIn(kAlice, passcode), kAliceIn);
        return machine.TakeCommands();
    };
    const std::string code = machine.TokenCode(kAlice);
    EXPECT_EQ(commandsOf(host.OtherUserTile(), code), (Commands{"get_system_time", "find_user", "validate_oath_otp"}));
    EXPECT_EQ(commandsOf(host.UserTile(kAlice), code), (Commands{"get_system_time", "validate_oath_otp"}));
    registry.Set("BypassCode", "let-me-in");
    EXPECT_EQ(commandsOf(host.UserTile(kAlice), "let-me-in"), Commands{"get_system_time"});
}

TEST_F(Decision, APasscodeIsCheckedForTheAccountThatSignsIn) {
    Tile tile = host.OtherUserTile();
    EXPECT_EQ(tile.SignIn(kBob, machine.TokenCode(kAlice)), kInvalid);
    EXPECT_EQ(tile.Text(SFI_OTP), "");
    machine.TakeRequests();
    EXPECT_EQ(tile.Submit(), kInvalid);
    EXPECT_THAT(machine.TakeCommands(), Not(Contains("validate_oath_otp")));  // the emptied field really is empty

    const std::string name = "José漢";
    machine.AddUser(name);
    const std::string code = machine.TokenCode(name);
    EXPECT_EQ(tile.SignIn(name + "@contoso", code), "signed in: contoso\\" + name);
    EXPECT_EQ(RequestFor("validate_oath_otp"), (Json{{"username", name}, {"otp", code}}));
}

TEST_F(Decision, OddNamesAreRefused) {
    registry.Set("AllowOffLineAuth", "2");
    Tile tile = host.OtherUserTile();
    for (const std::string& name : {std::string(), std::string("CONTOSO\\"), std::string(32768, 'x')}) {
        EXPECT_EQ(tile.SignIn(name, "123456"), kInvalid) << name.size();
    }

    Tile nameless = host.OtherUserTile();
    nameless.Type(SFI_PASSWORD, kPassword);
    EXPECT_EQ(nameless.credential->SetStringValue(SFI_UU, nullptr), E_INVALIDARG);
    EXPECT_EQ(nameless.Submit(), "refused: Username required");

    OVERRIDE_IMPORT(faults, CoTaskMemAlloc, [](auto, SIZE_T) { return nullptr; });
    EXPECT_EQ(tile.SignIn(kAlice), "refused: SPLIT ERROR");
    EXPECT_EQ(tile.Text(SFI_PASSWORD), "");
}

TEST_F(Decision, ALocalAccountIsTriedAtLogonButNotInThePrompt) {
    machine.accounts.table = {{Accounts::kComputerName, L"alice", Widen(kPassword, CP_UTF8)}};
    const std::string code = machine.TokenCode(kAlice);
    EXPECT_EQ(host.OtherUserTile(CPUS_CREDUI).SignIn(kAlice, code), kInvalid);
    EXPECT_THAT(std::exchange(machine.accounts.passwordChecks, {}), ElementsAre(L"CONTOSO\\alice"));
    EXPECT_THAT(SignIn(kAlice, code), StartsWith("Windows refused"));  // the credential still names the domain
    EXPECT_THAT(machine.accounts.passwordChecks, ElementsAre(L"CONTOSO\\alice", L".\\alice"));
}

TEST_F(Decision, WithoutADomainControllerTheSecondFactorStillDecides) {
    OVERRIDE_IMPORT(faults, LogonUserW, [](auto...) { return FailWith(ERROR_NO_LOGON_SERVERS); });
    EXPECT_EQ(SignIn(kAlice, "wrong"), kInvalid);
    EXPECT_EQ(SignIn(kAlice, machine.TokenCode(kAlice)), kAliceIn);
}

TEST_F(Decision, AWaiverDoesNotPassToTheNextUserOfTheTile) {
    machine.outside.Call("server.oath.add_user", {{"user", kAlice}, {"bypass", true}});
    machine.accounts.table.push_back({L"LAB", L"bob", Widen(kPassword, CP_UTF8)});
    registry.Set("SFADomainWhiteList", "LAB");
    Tile tile = host.OtherUserTile();

    EXPECT_EQ(tile.SignIn("LAB\\bob"), "signed in: LAB\\bob");
    EXPECT_EQ(tile.SignIn(kBob), kInvalid);

    EXPECT_EQ(tile.SignIn(kAlice), kAliceIn);
    EXPECT_FALSE(tile.Shows(SFI_OTP));
    EXPECT_EQ(tile.SignIn(kBob), kNowRequired);
    EXPECT_TRUE(tile.Shows(SFI_OTP));
    EXPECT_EQ(tile.SignIn(kBob), kInvalid);

    EXPECT_EQ(tile.SignIn(kAlice), kAliceIn);
    machine.StopServer();
    EXPECT_EQ(tile.SignIn(kBob), kNoOfflineAccess);
}

// The tiles that ask the server at every submit take its reason at once, and go on taking it.
TEST_F(Decision, TheServersReasonLetsAUserInAtEverySubmit) {
    LetBobAndCarolInByTheServersWord(machine);
    const std::pair<std::string, std::string> users[] = {{kBob, kBobIn}, {"carol", kCarolIn}};
    for (const auto& [user, signedIn] : users) {
        Tile other = host.OtherUserTile();
        EXPECT_EQ(other.SignIn(user, "", "wrong"), kInvalid) << user;
        Tile tiles[] = {host.UserTile(user, CPUS_CREDUI), host.OtherUserTile(CPUS_CREDUI)};
        for (Tile* tile : {&other, &tiles[0], &tiles[1]}) {
            for (int submit = 0; submit < 3; ++submit) EXPECT_EQ(tile->SignIn(user), signedIn) << user << submit;
            EXPECT_FALSE(tile->Shows(SFI_OTP)) << user;
        }

        // The next user of the tile, whom the server gives no reason, is refused once.
        EXPECT_EQ(other.SignIn(kAlice), kNowRequired) << user;
        EXPECT_TRUE(other.Shows(SFI_OTP)) << user;
        EXPECT_EQ(other.SignIn(kAlice, machine.TokenCode(kAlice)), kAliceIn) << user;
    }
}

// A reason that the server drops ends the waiver it gave, unless the server gives another.
TEST_F(Decision, AWaiverEndsWithTheServersLastReason) {
    registry.Set("SFAFallbackOption", "2");
    const struct {
        Json devices;
        std::string withoutTheFlag;
    } cases[] = {{{0}, kNowRequired}, {{1}, kBobIn}};
    for (const auto& [devices, withoutTheFlag] : cases) {
        machine.outside.Call("server.oath.add_user", {{"user", kBob}, {"bypass", true}, {"devices", devices}});
        Tile tiles[] = {host.OtherUserTile(), host.OtherUserTile(CPUS_CREDUI), host.UserTile(kBob, CPUS_CREDUI)};
        for (Tile& tile : tiles) EXPECT_EQ(tile.SignIn(kBob), kBobIn) << devices;

        machine.outside.Call("server.oath.add_user", {{"user", kBob}, {"devices", devices}});
        for (Tile& tile : tiles) {
            EXPECT_EQ(tile.SignIn(kBob), withoutTheFlag) << devices;
            EXPECT_EQ(tile.Shows(SFI_OTP), withoutTheFlag != kBobIn) << devices;
            EXPECT_EQ(tile.SignIn(kBob, machine.TokenCode(kBob)), kBobIn) << devices;
        }
    }
}

TEST_F(Decision, TheGracePeriodIsCheckedAgainAtTheSubmit) {
    registry.Set("SessionSeconds", "600");
    machine.WriteSessionFile(kAlice, std::time(nullptr) - 100);
    Tile tile = host.UserTile(kAlice);
    EXPECT_FALSE(tile.Shows(SFI_OTP));
    EXPECT_EQ(tile.SignIn(kAlice), kAliceIn);

    const std::string expired =
        "refused: Your session has expired and you need to use a second factor of authentication";
    registry.Set("SessionSeconds", "50");
    EXPECT_EQ(tile.SignIn(kAlice), expired);
    EXPECT_TRUE(tile.Shows(SFI_OTP));
    EXPECT_EQ(tile.SignIn(kAlice), kInvalid);

    // The other-user tile is laid out under a placeholder name, whose session must let nobody else in.
    machine.WriteSessionFile("unknown", std::time(nullptr) - 1);
    EXPECT_EQ(SignIn(kBob), expired);
}

TEST_F(Decision, OfflineByDefaultOnlyTheBypassCodeHelps) {
    registry.Set("BypassCode", "let-me-in");
    machine.StopServer();
    EXPECT_EQ(SignIn(), kNoOfflineAccess);
    EXPECT_THAT(machine.events.TakeIds(), ElementsAre(kUnreachable));
    EXPECT_EQ(SignIn(kAlice, machine.TokenCode(kAlice)), "refused: Policy does not permit offline access.");
    EXPECT_THAT(machine.events.TakeIds(), ElementsAre(kUnreachable, kFailed));
    EXPECT_EQ(SignIn(kAlice, "let-me-in"), kAliceIn);
    EXPECT_THAT(machine.accounts.passwordChecks, IsEmpty());
}

TEST_F(Decision, OfflinePasscodesComeWithAnOnlineSignInAndWorkOnce) {
    EXPECT_EQ(SignIn(kAlice, machine.TokenCode(kAlice)), kAliceIn);
    EXPECT_EQ(registry.Cache("OfflineCache"), "(absent)");

    registry.Set("AllowOffLineAuth", "0");
    EXPECT_EQ(SignIn(kAlice, machine.TokenCode(kAlice)), kAliceIn);
    const std::string code = machine.outside.Call("server.oath.offline_codes", {{"user", kAlice}}).at(1);
    EXPECT_EQ(SignIn(kAlice, code), kInvalid);  // not while the server answers

    machine.StopServer();
    EXPECT_EQ(SignIn(), kNeedsOfflineCode);
    machine.events.Take();
    EXPECT_EQ(SignIn(kAlice, code), kAliceIn);
    EXPECT_THAT(machine.events.TakeIds(), ElementsAre(kOfflineAttempt, kSucceeded));
    EXPECT_THAT(SignIn(kAlice, code), StartsWith("refused: Invalid OFFLINE logon credentials."));
}

TEST_F(Decision, ThePasswordOnlyOptionHoldsWhileTheServerIsAway) {
    LetBobAndCarolInByTheServersWord(machine);
    Tile bypassed = host.UserTile(kBob);
    Tile withoutDevices = host.UserTile("carol");
    Tile builtOnline = host.UserTile(kAlice);
    Tile other = host.OtherUserTile();
    machine.Misbehave("find_user", {{"how", "hang_up"}});
    Tile builtWithoutAnAnswer = host.UserTile(kAlice);
    machine.StopServer();
    Tile builtOffline = host.UserTile(kAlice);

    EXPECT_EQ(builtOffline.SignIn(kAlice), kAliceIn);
    EXPECT_EQ(builtWithoutAnAnswer.SignIn(kAlice), kAliceIn);
    EXPECT_EQ(builtOnline.SignIn(kAlice), kNoOfflineAccess);
    EXPECT_EQ(builtOnline.SignIn(kAlice), kAliceIn);
    EXPECT_EQ(other.SignIn(kAlice), kNowWaived);
    EXPECT_EQ(other.SignIn(kAlice, "", "wrong"), "Windows refused: 0xC000006D");
    EXPECT_EQ(other.SignIn(kAlice), kAliceIn);
    EXPECT_EQ(bypassed.SignIn(kBob), kBobIn);

    // The server is back and gives Alice no reason: a waiver for its absence ends, at once and for good, and one by its
    // word stays.
    machine.StartServer();
    for (Tile* tile : {&other, &builtOffline, &builtWithoutAnAnswer, &builtOnline}) {
        EXPECT_EQ(tile->SignIn(kAlice), kNowRequired);
        EXPECT_TRUE(tile->Shows(SFI_OTP));
        EXPECT_EQ(tile->SignIn(kAlice), kInvalid);
    }
    EXPECT_EQ(bypassed.SignIn(kBob), kBobIn);
    EXPECT_EQ(withoutDevices.SignIn("carol"), kCarolIn);
    EXPECT_FALSE(bypassed.Shows(SFI_OTP) || withoutDevices.Shows(SFI_OTP));
}

// A user's own tile that was made while the server was away asks it about the user at the first submit that finds it
// back, and then decides as it would have when it was made.
TEST_F(Decision, AWaiverForTheServersAbsenceFollowsItsWordOnceItIsBack) {
    LetBobAndCarolInByTheServersWord(machine);
    machine.StopServer();
    Tile alice = host.UserTile(kAlice);
    Tile bob = host.UserTile(kBob);
    Tile carol = host.UserTile("carol");
    machine.StartServer();

    // The probe answers, but a question about the user does not: nothing has changed.
    const auto withoutAnAnswer = [&](Tile& tile, const std::string& user) {
        machine.Misbehave("find_user", {{"how", "hang_up"}});
        return tile.SignIn(user);
    };
    EXPECT_EQ(withoutAnAnswer(alice, kAlice), kAliceIn);
    EXPECT_EQ(withoutAnAnswer(bob, kBob), kBobIn);
    EXPECT_EQ(withoutAnAnswer(carol, "carol"), kCarolIn);
    Tile other = host.OtherUserTile();
    EXPECT_EQ(withoutAnAnswer(other, kAlice), kNowWaived);
    EXPECT_EQ(withoutAnAnswer(other, kAlice), kAliceIn);

    // The server's reason takes the place of the waiver's, and it is asked once.
    const struct {
        Tile& tile;
        std::string user;
        std::string signedIn;
    } withAReason[] = {{bob, kBob, kBobIn}, {carol, "carol", kCarolIn}};
    for (const auto& [tile, user, signedIn] : withAReason) {
        machine.TakeRequests();
        EXPECT_EQ(tile.SignIn(user), signedIn);
        EXPECT_EQ(tile.SignIn(user), signedIn);
        EXPECT_EQ(machine.TakeCommands(), (Commands{"get_system_time", "find_user", "get_system_time"})) << user;
        EXPECT_FALSE(tile.Shows(SFI_OTP)) << user;
        EXPECT_EQ(host.OtherUserTile().SignIn(user), signedIn);
    }

    // Without a reason the waiver ends.
    EXPECT_EQ(alice.SignIn(kAlice), kNowRequired);
    EXPECT_TRUE(alice.Shows(SFI_OTP));
    EXPECT_EQ(alice.SignIn(kAlice), kInvalid);
    EXPECT_EQ(alice.SignIn(kAlice, machine.TokenCode(kAlice)), kAliceIn);
}

// The tiles that ask the server at every submit decide by its word as soon as it is back, whatever the waiver that
// stood while it was away.
TEST_F(Decision, AWaiverForTheServersAbsenceGivesWayToItsWordAtOnce) {
    LetBobAndCarolInByTheServersWord(machine);
    const struct {
        std::string user;
        std::string signedIn;
        std::string onceBack;
    } cases[] = {{"carol", kCarolIn, kCarolIn}, {kAlice, kAliceIn, kNowRequired}};
    for (const auto& [user, signedIn, onceBack] : cases) {
        machine.StopServer();
        Tile prompt = host.UserTile(user, CPUS_CREDUI);
        Tile others[] = {host.OtherUserTile(), host.OtherUserTile(CPUS_CREDUI)};
        EXPECT_EQ(prompt.SignIn(user), signedIn) << user;
        for (Tile& tile : others) {
            EXPECT_EQ(tile.SignIn(user), kNowWaived) << user;
            EXPECT_EQ(tile.SignIn(user), signedIn) << user;
        }

        machine.StartServer();
        for (Tile* tile : {&prompt, &others[0], &others[1]}) {
            EXPECT_EQ(tile->SignIn(user), onceBack) << user;
            EXPECT_EQ(tile->Shows(SFI_OTP), onceBack != signedIn) << user;
            EXPECT_EQ(tile->SignIn(user, machine.TokenCode(user)), signedIn) << user;
        }
    }
}

// Changes to the settings hold at once, and so does a change of the offline option for a waiver that it gave.
TEST_F(Decision, AWaiverForTheServersAbsenceHoldsOnlyWhileTheOptionDoes) {
    machine.StopServer();
    for (const auto& [option, refusal] : {std::pair{"0", kNeedsOfflineCode}, std::pair{"1", kNoOfflineAccess}}) {
        registry.Set("AllowOffLineAuth", "2");
        Tile own = host.UserTile(kAlice);
        Tile other = host.OtherUserTile();
        EXPECT_EQ(other.SignIn(kAlice), kNowWaived);
        for (Tile* tile : {&own, &other}) EXPECT_EQ(tile->SignIn(kAlice), kAliceIn);

        registry.Set("AllowOffLineAuth", option);
        for (Tile* tile : {&own, &other}) {
            EXPECT_EQ(tile->SignIn(kAlice), refusal) << option;
            EXPECT_TRUE(tile->Shows(SFI_OTP)) << option;
        }
    }
}

// The host shows the password field empty once Windows has refused, and the tile must not keep the text either.
TEST_F(Decision, AFailedLogonLeavesNoPasswordToSendAgain) {
    registry.Set("BypassCode", "let-me-in");
    machine.StopServer();  // so that only Windows' own logon checks the password
    Tile tiles[] = {host.UserTile(kAlice), host.OtherUserTile(), host.OtherUserTile(CPUS_CREDUI)};
    for (Tile& tile : tiles) {
        EXPECT_EQ(tile.SignIn(kAlice, "let-me-in", "wrong"), "Windows refused: 0xC000006D");
        EXPECT_EQ(tile.Text(SFI_PASSWORD), "");
        tile.Type(SFI_OTP, "let-me-in");
        EXPECT_EQ(tile.Submit(), "refused: Password required");
    }
}

// A server that has lost a peer of its own says so with the code of an unreachable server, and gets the same words: an
// offline code is asked for only where the offline option takes one.
TEST_F(Decision, AServerThatFailsMidwayRefusesThePasscodeAsTheOfflineOptionSays) {
    const Json failures[] = {
        {{"how", "hang_up"}},
        {{"status", 500}},
        {{"body", R"({"errorCode":9999})"}},
        {{"body", R"({"errorCode":0})" + std::string(1, '\0') + R"({"errorCode":9001})"}},
    };
    for (const char* option : {"0", "1", "2", ""}) {
        if (*option == '\0') {
            registry.Remove("AllowOffLineAuth");
        } else {
            registry.Set("AllowOffLineAuth", option);
        }
        const std::string refusal = *option == '0' ? kNeedsOfflineCode : kNoOfflineAccess;
        for (const Json& mischief : failures) {
            machine.Misbehave("validate_oath_otp", mischief);
            EXPECT_EQ(SignIn(kAlice, machine.TokenCode(kAlice)), refusal) << option << ' ' << mischief;
        }
        machine.AnswerNext("validate_oath_otp", R"({"errorCode":9116})");
        EXPECT_EQ(SignIn(kAlice, machine.TokenCode(kAlice)), "refused: VN Warning: ") << option;
    }
}

TEST_F(Decision, AReplyWithoutAVerdictGrantsNothingAndIsNotOffline) {
    Configure(machine, {{"SFAFallbackOption", "2"}, {"AllowOffLineAuth", "2"}});
    std::vector<std::string> replies = kNonAnswers;
    replies.emplace_back(R"({"bypassMFA":"1"})");
    for (const std::string& reply : replies) {
        machine.AnswerNext("validate_oath_otp", reply);
        EXPECT_EQ(SignIn(kAlice, "123456"), kInvalid) << reply;
        machine.AnswerNext("find_user", reply);
        EXPECT_EQ(SignIn(), kInvalid) << reply;
        machine.AnswerNext("find_user", reply);
        EXPECT_EQ(host.UserTile(kAlice).SignIn(kAlice), kInvalid) << reply;
    }
}

TEST_F(Decision, AFailureToBuildARequestIsNotOffline) {
    registry.Set("AllowOffLineAuth", "2");
    SpoilUtf8Of(L"alice");
    Tile other = host.OtherUserTile();
    for (int submit = 0; submit < 2; ++submit) EXPECT_EQ(other.SignIn(kAlice), kInvalid);
    EXPECT_EQ(host.UserTile(kAlice).SignIn(kAlice), kInvalid);

    // Once the probe finds the server back, a waiver for its absence ends, though the user could not be asked about.
    machine.StopServer();
    Tile madeOffline = host.UserTile(kAlice);
    machine.StartServer();
    EXPECT_EQ(madeOffline.SignIn(kAlice), kInvalid);
    EXPECT_TRUE(madeOffline.Shows(SFI_OTP));
    EXPECT_EQ(other.SignIn(kAlice, "123456"), "refused: The second factor could not be checked. Please try again.");
}

TEST_F(Decision, AFailureToBuildTheProbeIsNotOffline) {
    registry.Set("AllowOffLineAuth", "2");
    SpoilUtf8Of(Widen(machine.apiKey, CP_UTF8));
    EXPECT_EQ(host.UserTile(kAlice).SignIn(kAlice), kInvalid);
    EXPECT_THAT(machine.TakeCommands(), IsEmpty());
}

// The allocations of a submit fail, one in each round. Spared are the sizes that the JSON library asks for inside its
// destructor, where a failure ends the process and nothing of ours can catch it.
TEST_F(Decision, RunningOutOfMemoryNeverSignsInOrCrashes) {
    Configure(machine, {{"AllowOffLineAuth", "2"}, {"ConnectionAllowHttp", "1"}, {"LogLevel", "0"}});
    machine.StartServer({{"certificate", "none"}});
    int countdown = -1;
    OVERRIDE_IMPORT(faults, malloc, [&](auto real, size_t size) {
        return size % sizeof(Json) != 0 && countdown-- == 0 ? nullptr : real(size);
    });

    int rounds = 0;
    Tile tile = host.OtherUserTile();
    tile.Type(SFI_UU, kAlice);
    tile.Type(SFI_PASSWORD, kPassword);
    for (; countdown < 0; ++rounds) {
        tile.Type(SFI_OTP, "wrong");
        countdown = rounds;
        ASSERT_THAT(tile.Submit(), testing::AnyOf(kInvalid, "failed: 0x8007000E", HasSubstr("could not be checked")))
            << rounds;
    }
    EXPECT_GT(rounds, 100);
}

TEST_F(Decision, WorksWithoutAnEventsInterface) {
    Tile tile = host.OtherUserTile();
    tile.credential->UnAdvise();
    EXPECT_FALSE(tile.Select());
    EXPECT_EQ(tile.SignIn(kAlice, "wrong"), kInvalid);
    EXPECT_EQ(tile.SignIn(kAlice, machine.TokenCode(kAlice)), kAliceIn);

    registry.Set("AutoAuthMethod", "prompt");
    EXPECT_EQ(tile.SignIn(kAlice), "refused: ");
    registry.Set("AutoAuthMethod", "pushapp");
    person.Click("_pCredProvCredentialEvent == NULL", "OK");
    EXPECT_EQ(tile.SignIn(kAlice), "refused: ");
}

}  // namespace
