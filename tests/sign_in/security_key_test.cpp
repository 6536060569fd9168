// Security keys over USB and NFC, judged by the server's independent verifier or by the offline cache.
#include "tests/sign_in/fixture.h"

#include <setupapi.h>
#include <winscard.h>

#include "platform/dialog.h"

namespace {

constexpr char kTapOrInsert[] = "Tap or insert your security key.";
constexpr char kTouch[] = "Touch your security key to continue.";
constexpr char kRemove[] = "Remove the security key from the reader to continue.";
constexpr char kUnfamiliar[] = "This security key does not look familiar. Please try a different one.";
constexpr char kCanceled[] = "refused: Authentication request canceled.";
constexpr char kNotVerified[] = "refused: Security key verification failed.";

class SecurityKey : public DllTest {
protected:
    SecurityKey() { registry.Set("AutoAuthMethod", "SecurityKey"); }

    void TearDown() override {
        DllTest::TearDown();
        EXPECT_EQ(machine.readers.openHandles(), 0);
    }

    void PlugIn(const std::string& key, const std::string& protocol, const Json& credential = Json::object()) {
        machine.AddKey(key, protocol, credential);
        machine.usb.Plug(key);
    }

    void Touch(const std::string& key) {
        person.When(kTouch, [this, key](const Dialog&) { machine.SetKey(key, {{"touched", true}}); });
    }

    // A key counts only after the reader has been seen empty.
    void Tap(const std::string& key) {
        machine.readers.Remove();
        const auto seenEmpty = [this, before = machine.readers.emptyPolls()] {
            return machine.readers.emptyPolls() > before;
        };
        person.When(kTapOrInsert, seenEmpty, [this, key](const Dialog&) { machine.readers.Place(key); });
    }

    int RequestsTo(const std::string& key) { return machine.outside.Call("assertion_requests", {{"key", key}}); }

    // Runs a sign-in, and cancels it once the log holds `line`.
    void ExpectAFailedAttempt(const std::string& line) {
        const auto logged = [this, line, before = machine.ReadTraceLog().size()] {
            return machine.ReadTraceLog().find(line, before) != std::string::npos;
        };
        person.When("", logged, [](const Dialog& dialog) { dialog.Click("Cancel"); });
        EXPECT_EQ(SignIn(), kCanceled) << line;
    }
};

class EveryProtocol : public SecurityKey, public testing::WithParamInterface<std::string> {
protected:
    // Alice's first credential is on a key that is not there, and the second has an id that needs several frames.
    void AddSecondKey(const Json& credential = Json::object()) {
        machine.AddKey("absent", GetParam());
        Json options = {{"id_length", 220}, {"transports", {"usb", "carrier-pigeon"}}};
        options.update(credential);
        machine.AddKey("key", GetParam(), options);
    }
};

TEST_P(EveryProtocol, SignsInWithItsOnlyCredential) {
    PlugIn("key", GetParam());
    EXPECT_EQ(SignIn(), kAliceIn);
    machine.usb.Unplug("key");
    Tap("key");
    EXPECT_EQ(SignIn(), kAliceIn);
}

TEST_P(EveryProtocol, SignsInWithOneOfSeveralCredentialsOnceItIsTouched) {
    AddSecondKey();
    machine.usb.Plug("key");
    for (const bool keepsAlive : {true, false}) {
        machine.SetKey("key", {{"touched", false}, {"keeps_alive", keepsAlive}});
        Touch("key");
        EXPECT_EQ(SignIn(), kAliceIn);
    }
    machine.usb.Unplug("key");
    Tap("key");
    EXPECT_EQ(SignIn(), kAliceIn);
}

// Each failed attempt is followed by another. A U2F key is asked twice in each, for the relying party and for the app
// id. A CTAP2 key that says at once that it holds none of the credentials ends its worker, so this one first asks for
// a touch (with either status that means so) and refuses when it is asked again.
TEST_P(EveryProtocol, SomebodyElsesKeyIsUnfamiliarAndDoesNotSpin) {
    machine.AddKey("alices", GetParam());
    PlugIn("bobs", GetParam(), {{"user", kBob}});
    const std::map<std::string, Json> touchFirst = {{"ctap2.0", {"27", "2E"}}, {"ctap2.1", {"2C", "2E"}}};
    if (touchFirst.contains(GetParam())) machine.SetKey("bobs", {{"answer", touchFirst.at(GetParam())}});
    person.Await(kUnfamiliar).Wait(1000).Click("", "Cancel");
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(SignIn(), kCanceled);
    EXPECT_LE(RequestsTo("bobs"), 2 * (1 + (GetTickCount64() - start) / 100));  // two commands to an attempt

    const std::vector<double> times = machine.outside.Call("request_times", {{"key", "bobs"}});
    ASSERT_GE(times.size(), 6U);
    double shortestPause = std::numeric_limits<double>::infinity();  // in milliseconds, before an attempt
    for (size_t first = 2; first < times.size(); first += 2) {
        shortestPause = std::min(shortestPause, times[first] - times[first - 1]);
    }
    EXPECT_GE(shortestPause, 90);

    machine.SetKey("bobs", {{"answer", nullptr}});
    machine.usb.Unplug("bobs");
    Tap("bobs");
    person.When(kUnfamiliar, [this](const Dialog&) { machine.readers.Remove(); });
    person.When(kTapOrInsert, [this](const Dialog&) { machine.readers.Place("alices"); });
    EXPECT_EQ(SignIn(), kAliceIn);
}

TEST_P(EveryProtocol, MayBePulledOutWhileItWaitsForTheTouch) {
    PlugIn("first", GetParam());
    machine.AddKey("second", GetParam());
    machine.SetKey("first", {{"touched", false}});
    person.When(kTouch, [this](const Dialog&) { machine.usb.Unplug("first"); });
    person.Wait(1500).When("", [this](const Dialog&) { machine.usb.Plug("second"); });
    EXPECT_EQ(SignIn(), kAliceIn);
}

INSTANTIATE_TEST_SUITE_P(SecurityKey, EveryProtocol, testing::Values("ctap2.0", "ctap2.1", "u2f"));

TEST_F(SecurityKey, TheTwoCallsCarryTheApiKeyAndTheUsersName) {
    machine.AddUser("José");
    PlugIn("key", "ctap2.1", {{"user", "José"}});
    Tile tile = host.OtherUserTile();
    machine.TakeRequests();
    EXPECT_EQ(tile.SignIn("José"), "signed in: CONTOSO\\José");

    const Json requests = machine.TakeRequests();
    ASSERT_EQ(requests.size(), 5U);
    EXPECT_EQ(requests[2]["path"], "/api/fido/v2/assertion/options");
    EXPECT_EQ(requests[2]["body"], R"({"fidoType":"Fido2SecondFactor","username":"José"})");
    EXPECT_EQ(requests[3]["command"], "get_system_time");
    EXPECT_EQ(requests[4]["headers"]["x-api-key"], "rig-api-token." + machine.apiKey);
    EXPECT_EQ(registry.Cache("Fido2OfflineCredentials"), "(absent)");
}

// The key refuses any request that is not in CTAP2's canonical form, where the shorter of two map keys comes first.
TEST_F(SecurityKey, AKeyThatChecksTheFormIsAskedForTwoExtensions) {
    machine.outside.Call("server.fido.add_extensions", {{"extensions", {{"uvm", "true"}, {"credProtect", "2"}}}});
    machine.AddKey("key", "ctap2.1");
    machine.SetKey("key", {{"extensions", {"credProtect", "uvm", "hmac-secret"}}});
    const Json asked = {{"uvm", "true"}, {"credProtect", "2"}};

    machine.usb.Plug("key");
    EXPECT_EQ(SignIn(), kAliceIn);
    machine.usb.Unplug("key");
    Tap("key");
    EXPECT_EQ(SignIn(), kAliceIn);
    EXPECT_EQ(machine.outside.Call("requested_extensions", {{"key", "key"}}), Json::array({asked, asked}));
}

TEST_F(SecurityKey, AU2fCredentialOfTheLegacyAppIdIsFound) {
    PlugIn("key", "u2f", {{"legacy_app_id", true}});
    EXPECT_EQ(SignIn(), kAliceIn);
    machine.usb.Unplug("key");
    Tap("key");
    EXPECT_EQ(SignIn(), kAliceIn);
}

TEST_F(SecurityKey, OfSeveralKeysTheTouchedOneSignsAndNoThreadRemains) {
    for (const char* protocol : {"u2f", "ctap2.0", "ctap2.1"}) {
        PlugIn(protocol, protocol);
        machine.SetKey(protocol, {{"touched", false}});
    }
    std::vector<UniqueKernelHandle> threads;
    std::mutex mutex;
    OVERRIDE_IMPORT(faults, CreateThread, [&](auto real, auto... arguments) {
        HANDLE thread = real(arguments...);
        const std::scoped_lock lock(mutex);
        threads.emplace_back(OpenThread(SYNCHRONIZE, FALSE, GetThreadId(thread)));
        return thread;
    });

    person.Await(kTouch, [this] { return RequestsTo("u2f") > 0 && RequestsTo("ctap2.1") > 0; });
    Touch("ctap2.0");
    EXPECT_EQ(SignIn(), kAliceIn);
    EXPECT_GE(threads.size(), 5U);  // discovery, three workers, events
    for (const UniqueKernelHandle& thread : threads) EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);
}

// Discovery pauses for a second between two looks at the bus. Here a pause lasts far longer than the test, so that
// only the stop of a cancelled prompt can end it in time; the next prompt looks at once. A sleep cannot be cut short.
TEST_F(SecurityKey, EndingAPromptCutsDiscoverysPauseShort) {
    machine.AddKey("key", "ctap2.1");
    std::atomic<DWORD> discoveryThread = 0;
    std::atomic<int> enumerations = 0;
    std::atomic<int> pausesRunOut = 0;
    OVERRIDE_IMPORT(faults, SetupDiGetClassDevsW, [&](auto real, auto... arguments) {
        discoveryThread = GetCurrentThreadId();
        ++enumerations;
        return real(arguments...);
    });
    const auto onDiscoveryThread = [&discoveryThread] { return GetCurrentThreadId() == discoveryThread; };
    OVERRIDE_IMPORT(faults, WaitForSingleObject, [&](auto real, HANDLE handle, DWORD milliseconds) {
        if (!onDiscoveryThread() || milliseconds == INFINITE) return real(handle, milliseconds);
        const DWORD result = real(handle, 10000);
        pausesRunOut += result == WAIT_TIMEOUT;
        return result;
    });
    OVERRIDE_IMPORT(faults, Sleep, [&](auto real, DWORD milliseconds) {
        pausesRunOut += onDiscoveryThread();  // nothing wakes a sleep
        real(milliseconds);
    });

    for (int prompt = 1; prompt <= 2; ++prompt) {
        person.Await(kTapOrInsert, [&enumerations, prompt] { return enumerations == prompt; }).Click("", "Cancel");
        EXPECT_EQ(SignIn(), kCanceled);
    }
    EXPECT_EQ(pausesRunOut, 0);
    EXPECT_EQ(enumerations, 2);
}

TEST_F(SecurityKey, TheDialogNamesTheSiteAndEndsByCancelOrByItsCountdown) {
    PlugIn("key", "ctap2.1");
    machine.SetKey("key", {{"touched", false}});
    person.When(kTouch, [](const Dialog& dialog) {
        EXPECT_TRUE(dialog.Find("Please sign in to mfa.contoso.example."));
        EXPECT_EQ(WindowRect(dialog.window).right, GetSystemMetrics(SM_CXSCREEN) - 50);
        dialog.PostCommand(IDOK);
        dialog.Click("Cancel");
    });
    EXPECT_EQ(SignIn(), kCanceled);

    machine.outside.Call("server.fido.set_timeout", {{"milliseconds", 1500}});
    EXPECT_EQ(SignIn(), "refused: Authentication request timed out.");
}

TEST_F(SecurityKey, OnlyTheVerdictOkSignsIn) {
    PlugIn("key", "ctap2.1");
    const Settings verdicts = {
        {"{}", kNotVerified},
        {"null", kNotVerified},
        {R"({"status":"OK"})", kNotVerified},
        {R"({"status":"error","errorMessage":"Défaillance"})", "refused: Défaillance"},
        {"[]", "refused: Failed to parse the response JSON"},
        {std::string(R"({"status":"ok"})") + '\0' + "{}", "refused: Failed to parse the response JSON"},
    };
    for (const auto& [reply, outcome] : verdicts) {
        machine.AnswerNext("result", reply);
        EXPECT_EQ(SignIn(), outcome) << reply;
    }
    machine.SetKey("key", {{"fault", "forged_signature"}});
    EXPECT_EQ(SignIn(), "refused: The assertion is not valid.");
}

TEST_F(SecurityKey, BrokenUsbFramingIsAFailedAttempt) {
    PlugIn("key", "ctap2.1");
    const Settings lines = {
        {"wrong_nonce", "20A0:42B1: CTAPHID_INIT nonce mismatch"},
        {"wrong_channel", "Response channel ID mismatch"},
        {"wrong_sequence", "Invalid continuation packet"},
        {"false_length", "Failed to read continuation packet"},
        {"silence", "Failed to read response packet"},
    };
    for (const auto& [fault, line] : lines) {
        machine.SetKey("key", {{"fault", fault}});
        ExpectAFailedAttempt(line);
    }
}

TEST_F(SecurityKey, NonsenseFromAKeyIsNoAssertion) {
    PlugIn("key", "ctap2.0");
    std::string deep = "00A101";
    for (int level = 0; level < 7000; ++level) deep += "81";
    for (const std::string& answer : {std::string("00"), std::string("00A3025825AABB"), deep}) {
        machine.SetKey("key", {{"answer", answer}});
        EXPECT_EQ(SignIn(), "refused: Unknown error: 0x80004005 (-2147467259)");
    }

    machine.usb.Unplug("key");
    PlugIn("old", "u2f");
    machine.SetKey("old", {{"answer", "010000009000"}});
    ExpectAFailedAttempt("U2F reply too short (4 bytes)");
    machine.usb.Unplug("old");
    Tap("old");
    ExpectAFailedAttempt("U2F reply too short (4 bytes)");
    EXPECT_THAT(machine.TakeCommands(), Not(Contains("result")));
}

TEST_F(SecurityKey, AKeyThatWasLeftOnTheReaderMustBeLiftedFirst) {
    machine.AddKey("key", "ctap2.1");
    machine.readers.Place("key");
    registry.Set("NfcSharedAccess", "1");
    person.When(kRemove, [this](const Dialog&) {
        EXPECT_EQ(RequestsTo("key"), 0);
        machine.readers.Remove();
    });
    person.When(
        kTapOrInsert, [this] { return machine.readers.emptyPolls() > 1; },
        [this](const Dialog&) { machine.readers.Place("key"); });
    EXPECT_EQ(SignIn(), kAliceIn);
    EXPECT_EQ(machine.readers.lastShareMode(), DWORD{SCARD_SHARE_SHARED});
}

TEST_F(SecurityKey, AWaywardCardNeitherHangsNorBlocksTheReader) {
    machine.AddKey("key", "ctap2.0");
    for (const char* fault : {"refuses_info_once", "hides_ctap2"}) {
        machine.SetKey("key", {{"fault", fault}});
        Tap("key");
        EXPECT_EQ(SignIn(), kAliceIn) << fault;
    }
    EXPECT_EQ(machine.readers.lastShareMode(), DWORD{SCARD_SHARE_EXCLUSIVE});

    machine.AddKey("endless", "ctap2.0");
    machine.SetKey("endless", {{"fault", "endless_answer"}});
    Tap("endless");
    ExpectAFailedAttempt("SCardTransmit authenticatorGetAssertion returned: 0x80100008");
    EXPECT_EQ(machine.outside.Call("get_responses", {{"key", "endless"}}), 256);
}

// No extended frame holds a request for a relying party of this id. Nothing reaches the key, and the key is not taken
// for one that holds no credential.
TEST_F(SecurityKey, ARequestTooLongForOneFrameIsAFailedTransmission) {
    machine.AddKey("key", "ctap2.1");
    machine.outside.Call("server.fido.offer_rp_id", {{"rp_id", std::string(65536, 'r')}});
    Tap("key");
    ExpectAFailedAttempt("SCardTransmit authenticatorGetAssertion returned: 0x80100004");
    EXPECT_THAT(machine.ReadTraceLog(), HasSubstr("The command is too long for one frame: "));
    EXPECT_EQ(RequestsTo("key"), 0);
}

TEST_F(SecurityKey, OnlyAllowedReadersAreUsed) {
    machine.AddKey("key", "ctap2.1");
    for (const char* list : {"contactless,Slot", ",,"}) {
        registry.Set("NfcAllowedReaders", list);
        person.Wait(800).Click(kTapOrInsert, "Cancel");
        EXPECT_EQ(SignIn(), kCanceled);
        EXPECT_EQ(machine.readers.emptyPolls(), 0) << list;
    }
    registry.Set("NfcAllowedReaders", "Other,Contactless");
    Tap("key");
    EXPECT_EQ(SignIn(), kAliceIn);
}

class OfflineKey : public SecurityKey {
protected:
    OfflineKey() { registry.Set("AllowOfflineFido2", "1"); }
};

class EveryAlgorithm : public OfflineKey, public testing::WithParamInterface<std::string> {};

TEST_P(EveryAlgorithm, SignsInOfflineAndRefusesEveryForgery) {
    PlugIn("key", "ctap2.1", {{"algorithm", GetParam()}});
    ASSERT_EQ(SignIn(), kAliceIn);
    machine.StopServer();
    machine.events.Take();
    EXPECT_EQ(SignIn(), kAliceIn);
    EXPECT_THAT(machine.events.TakeIds(), ElementsAre(kOfflineAttempt, kSucceeded));

    const std::pair<std::string, std::string> forgeries[] = {
        {"replayed_counter", "refused: Security key verification failed (counter)."},
        {"forged_signature", kNotVerified},
        {"other_relying_party", "refused: Security key verification failed (RP mismatch)."},
        {"no_presence", kNotVerified},
        {"none", kAliceIn},
    };
    for (const auto& [fault, outcome] : forgeries) {
        machine.SetKey("key", {{"fault", fault}});
        EXPECT_EQ(SignIn(), outcome) << fault;
    }
}

INSTANTIATE_TEST_SUITE_P(OfflineKey, EveryAlgorithm, testing::Values("ES256", "RS256"));

TEST_F(OfflineKey, APublicKeyThatCameWithARefusalIsNotKept) {
    PlugIn("key", "u2f");
    machine.AnswerNext(
        "result", R"({"status":"failed","errorMessage":"No","offlineCredential":{"publicKey":"AAAA","algorithm":-7}})");
    ASSERT_EQ(SignIn(), "refused: No");
    machine.StopServer();
    EXPECT_EQ(SignIn(), "refused: Offline FIDO2 cache incomplete. Online authentication required.");
}

TEST_F(OfflineKey, OnlyALostConnectionFallsBackToTheCache) {
    PlugIn("key", "u2f");
    ASSERT_EQ(SignIn(), kAliceIn);
    // A status that has no body is whole, whatever length its head announces; the server may have revoked the key.
    const std::pair<Json, std::string> refusals[] = {
        {{{"status", 500}}, "refused: HTTP Status Code: 500"},
        {{{"how", "cut_short"}, {"status", 204}}, "refused: Failed to parse the response JSON"},
        {{{"how", "cut_short"}, {"status", 304}}, "refused: HTTP Status Code: 304"},
    };
    for (const char* call : {"options", "result"}) {
        for (const auto& [mischief, outcome] : refusals) {
            machine.Misbehave(call, mischief);
            EXPECT_EQ(SignIn(), outcome) << call << ' ' << mischief;
        }
    }
    machine.Misbehave("result", {{"how", "hang_up"}});
    EXPECT_EQ(SignIn(), kAliceIn);

    machine.SetKey("key", {{"fault", "forged_signature"}});
    machine.Misbehave("result", {{"how", "hang_up"}});
    EXPECT_EQ(SignIn(), kNotVerified);

    Tile tile = host.OtherUserTile();
    registry.Set("AllowOfflineFido2", "0");
    machine.Misbehave("result", {{"how", "hang_up"}});
    EXPECT_EQ(tile.SignIn(kAlice), "refused: The server is not reachable.");
    machine.StopServer();
    EXPECT_EQ(tile.SignIn(kAlice), kNoOfflineAccess);
}

TEST_F(OfflineKey, ADamagedCacheRefuses) {
    registry.SetCache("Fido2OfflineCredentials", "damaged");
    machine.StopServer();
    EXPECT_EQ(SignIn(), "refused: The server is not reachable.");
}

}  // namespace
