/*
 * Tests the offline credential cache by planting an encrypted document in the test registry and
 * then calling the cache's static methods on it. An assertion built here carries a signature that
 * cannot verify, so a local check ends in a refusal whose message tells which stage it reached.
 * Rebuilds and key saves are judged by the document read back, and DER parsing by the raw bytes it
 * yields.
 */
#include "tests/support.h"

#include "client/util.h"
#include "fido2/byte_buffer.h"
#include "fido2/offline/cache.h"

namespace {

using Cache = VNFido2OfflineCache;

class OfflineKeys : public UnitTest {
protected:
    OfflineKeys() { Configure(machine, {{"AllowOfflineFido2", "1"}, {"LogLevel", "T"}}); }

    void Store(const std::string& document) {
        registry.SetCache("Fido2OfflineCredentials", VNUtil::EncryptForCache(document).value());
    }

    static std::string Refusal(const std::string& assertion) {
        const Json answer = Json::parse(Cache::VerifyAssertionLocally(assertion));
        EXPECT_EQ(answer["status"], "failed");
        return answer["errorMessage"];
    }

    // For the relying party example.com, with a signature that cannot verify.
    static std::string Assertion(const std::string& flagsAndCounter = "01 00000005") {
        // The first 32 bytes are the SHA-256 of example.com; one flags byte and a big-endian
        // 32-bit counter follow. The default adds flags 01 and counter 5, 37 bytes in all.
        const Bytes data = Unhex("A379A6F6EEAFB9A55E378C118034E2751E682FAB9F2D30AB13D2125586CE1947" + flagsAndCounter);
        const Json response = {
            {"authenticatorData", Base64UrlEncode(data)}, {"clientDataJSON", "e30A"}, {"signature", "MAYCAQECAQE"}};
        return Json{{"id", "a"}, {"response", response}}.dump();
    }

    static std::string Document(const Json& entry) {
        return Json{{"rpId", "example.com"}, {"credentials", Json::array({entry})}}.dump();
    }
};

TEST_F(OfflineKeys, ARebuildKeepsWhatIsKnownOfTheIdsThatStay) {
    // With nothing stored, a key is not kept, whereas the unknown id c is added further down
    // because a document exists by then.
    EXPECT_FALSE(Cache::SavePublicKey("a", "KEY", -7));
    EXPECT_FALSE(Cache::SaveFromOptionsResponse("", {}));
    EXPECT_FALSE(Cache::HasCachedCredentials());

    // 4294967295 is 0xFFFFFFFF, which a signed 32-bit counter holds as -1, the value expected
    // after the rebuild.
    Store(R"({"credentials":[{"id":"a","lastCounter":4294967295},{"id":"gone","publicKey":"OLD"}]})");
    ASSERT_TRUE(Cache::SavePublicKey("a", "KEY", -7));
    ASSERT_TRUE(Cache::SaveFromOptionsResponse(
        "rp", Json::parse(R"({"allowCredentials":[{"id":"b","transports":["usb"]},{"id":"a"}]})")));
    ASSERT_TRUE(Cache::SavePublicKey("c", "NEW", -257));
    // The order follows the server's list, b before a, with c appended. The id a keeps its key and
    // counter, b starts with an empty key and zeros, and gone is dropped because the list does not
    // name it.
    EXPECT_EQ(Cache::ReadCacheJson()["credentials"].dump(),
              R"([{"algorithm":0,"id":"b","lastCounter":0,"publicKey":"","transports":["usb"],"type":"public-key"},)"
              R"({"algorithm":-7,"id":"a","lastCounter":-1,"publicKey":"KEY","transports":[],"type":"public-key"},)"
              R"({"algorithm":-257,"id":"c","lastCounter":0,"publicKey":"NEW","transports":[],"type":"public-key"}])");
    EXPECT_NEAR(std::stod(registry.Cache("Fido2OfflineLastSync")), static_cast<double>(std::time(nullptr)), 60);
}

TEST_F(OfflineKeys, CachedOptionsHaveAFreshChallengeEachTime) {
    Store(Document({{"id", "a"}, {"publicKey", "KEY"}, {"transports", {"nfc"}}}));
    Json first = Json::parse(Cache::LoadCachedOptionsResponse());
    // 32 bytes are 256 bits, which unpadded base64url spells in 43 characters of six bits.
    EXPECT_EQ(first["challenge"].get<std::string>().size(), 43U);
    EXPECT_NE(first["challenge"], Json::parse(Cache::LoadCachedOptionsResponse())["challenge"]);
    first.erase("challenge");
    EXPECT_EQ(
        first.dump(),
        R"({"allowCredentials":[{"id":"a","transports":["nfc"],"type":"public-key"}],"errorMessage":"",)"
        R"("extensions":{},"rpId":"example.com","status":"ok","timeout":60000,"userVerification":"discouraged"})");
}

TEST_F(OfflineKeys, ADamagedDocumentRefusesAndIsReplacedByTheNextRebuild) {
    const std::string unavailable = "Offline FIDO2 cache is unavailable.";
    const std::string incomplete = "Offline FIDO2 cache incomplete. Online authentication required.";
    const std::string unknown = "No cached FIDO2 credentials. Online authentication required.";
    const std::string failed = "Security key verification failed.";
    // The message shows how far the check gets: a document unreadable as a whole, no relying
    // party, no usable entry for the id, no textual key, and last a key that verifies nothing.
    // Malformed entries are passed over, and ids compare by case, so A does not serve for a.
    const std::pair<std::string, std::string> cases[] = {
        {"{", unavailable},
        {"[]", unavailable},
        {R"({"rpId":1})", unavailable},
        {R"({"a":)" + std::string(5000, '[') + std::string(5000, ']') + "}", unavailable},
        {"{}", incomplete},
        {R"({"rpId":"example.com","credentials":"a"})", unknown},
        {R"({"rpId":"example.com","credentials":[7,null,{"id":["a"],"transports":[1]},{"id":"A"}]})", unknown},
        {Document({{"id", "a"}, {"publicKey", 7}}), incomplete},
        {Document({{"id", "a"}, {"publicKey", "AAAA"}}), failed},
        {Document({{"id", "a"}, {"publicKey", "AAAA"}, {"algorithm", -7}}), failed},
        {Document({{"id", "a"}, {"publicKey", std::string(86, 'B')}, {"algorithm", -7}}), failed},
        {Document({{"id", "a"}, {"publicKey", "AAAA"}, {"algorithm", -257}}), failed},
    };
    for (const auto& [document, message] : cases) {
        Store(document);
        EXPECT_EQ(Refusal(Assertion()), message) << document.substr(0, 80);
        EXPECT_NO_THROW(Cache::LoadCachedOptionsResponse());
        EXPECT_NO_THROW(Cache::SavePublicKey("b", "KEY", -7));
        // The rebuild comes after the refusal because it replaces the damaged document.
        EXPECT_TRUE(Cache::SaveFromOptionsResponse("rp", Json::parse(R"({"allowCredentials":[{"id":"a"}]})")));
    }
}

TEST_F(OfflineKeys, AnIncompleteAssertionIsRefused) {
    Store(Document({{"id", "a"}, {"publicKey", "AAAA"}}));
    EXPECT_EQ(Refusal("{"), "Invalid assertion data.");
    EXPECT_EQ(Refusal("[]"), "Missing credential ID in assertion.");
    EXPECT_EQ(Refusal(R"({"id":"a","response":1})"), "Missing response in assertion.");
    EXPECT_EQ(Refusal(R"({"id":"a","response":{"signature":"AA"}})"),
              "Missing authenticator data, client data, or signature.");
    // Three counter bytes instead of four leave 36 bytes of authenticator data, one too few.
    EXPECT_EQ(Refusal(Assertion("01 000000")), "Security key verification failed.");
    registry.Set("AllowOfflineFido2", "0");
    EXPECT_EQ(Refusal(Assertion()), "Offline FIDO2 authentication is not enabled.");
}

TEST_F(OfflineKeys, TheCounterMustMoveForwardUnlessItIsZero) {
    // Counters compare as unsigned: 80000000 is above 5, and a cached -1 stands for 4294967295, so
    // 7FFFFFFF is behind it. A received zero passes even against 5, while an equal value is
    // refused.
    const std::tuple<const char*, int, bool> cases[] = {{"00000006", 5, true},  {"00000000", 5, true},
                                                        {"80000000", 5, true},  {"00000005", 5, false},
                                                        {"00000004", 5, false}, {"7FFFFFFF", -1, false}};
    for (const auto& [received, cached, passes] : cases) {
        Store(Document({{"id", "a"}, {"publicKey", "AAAA"}, {"lastCounter", cached}}));
        // The counter is checked before the signature, so passing it shows as the plain signature
        // failure.
        EXPECT_EQ(Refusal(Assertion(std::string("01") + received)),
                  passes ? "Security key verification failed." : "Security key verification failed (counter).")
            << received;
        EXPECT_EQ(Cache::ReadCacheJson()["credentials"][0]["lastCounter"], cached);  // only a good signature moves it
    }
}

TEST_F(OfflineKeys, DerIsReadLenientlyButWithinBounds) {
    const std::string number(64, 'F');
    const std::string zeros(62, '0');
    // The first case drops the sign byte 00 before 32 bytes. The second pads 07 and 08 to 32 bytes
    // each, and tolerates both an outer length of 255 and the trailing 99. The others are refused
    // for an empty integer, a wrong tag, or lengths and fields that run past the input.
    const Settings cases = {
        {"3045 0221 00" + number + "0220" + number, number + number},
        {"3081FF 020107 020108 99", zeros + "07" + zeros + "08"},
        {"3005 020107 0200", "refused"},
        {"3106 020107 020108", "refused"},
        {"30FF 020107 020108", "refused"},
        {"3006 02FF07 020108", "refused"},
        {"3006 0203010203 02", "refused"},
        {"3006 020107 020208", "refused"},
        {"3006 020107 030108", "refused"},
    };
    for (const auto& [der, expected] : cases) {
        Bytes raw;
        EXPECT_EQ(Cache::DerSignatureToRaw(Unhex(der), raw) ? Hex(raw) : "refused", expected) << der;
    }
}

}  // namespace
