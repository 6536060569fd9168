#include "tests/support.h"

#include "fido2/ctap/get_assertion_response.h"
#include "fido2/ctap/get_info_response.h"
#include "fido2/ctap/status_code.h"

namespace {

using Cbor = UnitTest;

std::string Text(std::string_view text) {
    return Hex(Bytes{static_cast<uint8_t>(0x60 + text.size())}) + Hex(text);
}

CtapAuthenticatorGetInfoResponse Info(const std::string& hex) {
    CtapAuthenticatorGetInfoResponse info;
    info.decode(Unhex(hex));
    return info;
}

TEST_F(Cbor, HeadsAreWrittenShortestAndReadBack) {
    const std::map<uint64_t, std::string> heads = {
        {23, "17"},      {24, "1818"},          {255, "18FF"},
        {256, "190100"}, {65536, "1A00010000"}, {1ULL << 32, "1B0000000100000000"}};
    for (const auto& [argument, hex] : heads) {
        CborEncoder encoder;
        encoder.write_head(CborType::unsigned_integer, argument);
        EXPECT_EQ(Hex(encoder.output()), hex);
        EXPECT_EQ(CborDecoder(Unhex(hex)).item().argument, argument);
    }
}

TEST_F(Cbor, FalseLengthsAndUnsupportedFormsEndTheReading) {
    for (const char* hex : {"", "5BFFFFFFFFFFFFFFFF00", "6261", "5F", "9F", "BF0708", "FF", "1C", "7E"}) {
        CborDecoder decoder(Unhex(hex));
        EXPECT_TRUE(decoder.item().is(CborType::none)) << hex;
        EXPECT_FALSE(decoder.next()) << hex;
    }
    const CborDecoder shortArgument(Unhex("18"));
    EXPECT_TRUE(shortArgument.item().is(CborType::unsigned_integer) && shortArgument.item().argument == 0);
}

TEST_F(Cbor, GetInfoFillsItsMembersByNumber) {
    const auto info =
        Info("AA 01 83" + Text("U2F_V2") + "05" + Text("FIDO_2_1") + "03 42 0102" +                      //
             "04 A4" + Text("rk") + "F5" + Text("up") + "F4" + Text("uv") + "F6" + Text("new") + "F5" +  //
             "190107 08  08 1880  0A 82 A1" + Text("alg") + "390100 A1" + Text("alg") + "07" +           //
             "0C F5  12 1B0000000100000002  13 A2" + Text("FIDO") + "03 0102  15 81 09");
    EXPECT_THAT(info.versions, ElementsAre("U2F_V2", "FIDO_2_1"));
    EXPECT_EQ(info.aaguid.hex(), "0102");
    const auto& flags = info.options.flags;
    EXPECT_THAT((std::vector{flags.at("rk"), flags.at("up"), flags.at("uv"), flags.at("clientPin")}),
                ElementsAre(1, 0, 0, -1));
    EXPECT_EQ(info.maxCredentialCountInList, 8U);
    EXPECT_EQ(info.maxCredentialIdLength, 128U);
    ASSERT_EQ(info.algorithms.size(), 2U);
    EXPECT_EQ(info.algorithms[0].alg(), -257);
    EXPECT_EQ(info.algorithms[1].alg(), 0);
    EXPECT_TRUE(info.forcePINChange);
    EXPECT_EQ(info.uvModality, 0x100000002U);
    EXPECT_THAT(info.certifications, ElementsAre(std::pair("FIDO", 3U)));
    EXPECT_THAT(info.vendorPrototypeConfigCommands, ElementsAre(9));
}

TEST_F(Cbor, AValueThatIsNotWantedIsPassedOverWhole) {
    std::string deep;
    for (int level = 0; level < 30000; ++level) deep += "81";
    const std::string unwanted[] = {
        "16 81" + Text("packed") + "17 08 1818 F4",  // members from a later CTAP
        "16 A1 0801",                                // a map
        "16 C1 82 0801",                             // a tagged array
        "05 82 0801",                                // a known member of the wrong type
        "01 81 82 0801",                             // an element of the wrong type
        "04 A2" + Text("x") + "82 0801 82 0801 F5",  // inside a counted walk, as a value and as a key
        "16" + deep + "08",
    };
    for (const std::string& members : unwanted) {
        const auto info = Info("A2" + members + "07 03");
        EXPECT_EQ(info.maxCredentialIdLength, 0U) << members.substr(0, 40);
        EXPECT_EQ(info.maxCredentialCountInList, 3U) << members.substr(0, 40);
    }
    // A count that would wrap around when doubled.
    EXPECT_EQ(Info("A2 16 BB8000000000000000 0801").maxCredentialIdLength, 0U);
}

TEST_F(Cbor, AnAssertionReplyFillsItsMembers) {
    ServerPublicKeyCredentialDescriptor listed;
    listed.id = ByteBuffer(Unhex("EE"));
    const std::string signedPart = "02 41AA 03 41BB";
    const CtapAuthenticatorGetAssertionResponse reply(
        Unhex("A6 01 A4" + Text("x") + "8101" + Text("id") + "420102" + Text("type") + Text("public-key") +
              Text("transports") + "82" + Text("nfc") + Text("warp") + signedPart + "04 A1" + Text("name") +
              Text("alice") + "05 02 06 F5"),
        &listed);
    EXPECT_EQ(reply.credential.id().base64url(), "AQI");
    EXPECT_EQ(reply.credential.type(), PublicKeyCredentialType::public_key);
    EXPECT_THAT(reply.credential.transports(), ElementsAre(AuthenticatorTransport::nfc, AuthenticatorTransport::none));
    EXPECT_EQ(reply.authData.hex() + reply.signature.hex() + reply.user.name(), "AABBalice");
    EXPECT_TRUE(reply.numberOfCredentials == 2 && reply.userSelected);

    const auto idOf = [](const std::string& hex, const auto* sole) {
        return CtapAuthenticatorGetAssertionResponse(Unhex(hex), sole).credential.id().hex();
    };
    EXPECT_EQ(idOf("A2" + signedPart, &listed), "EE");
    EXPECT_EQ(idOf("A2" + signedPart, static_cast<decltype(&listed)>(nullptr)), "");
    EXPECT_EQ(idOf("82" + signedPart, &listed), "");
}

TEST_F(Cbor, AU2fReplyBecomesAnAssertion) {
    ServerPublicKeyCredentialDescriptor listed;
    listed.id = ByteBuffer(Unhex("EE"));
    const std::string application(64, 'A');
    const ApduCommand command{kU2fAuthenticate, Unhex(std::string(64, 'C') + application + "01EE"), true, &listed};

    const CtapAuthenticatorGetAssertionResponse reply(command, Unhex("05 0000002A 3044"));
    EXPECT_EQ(reply.authData.hex(), application + "010000002A");
    EXPECT_EQ(reply.signature.hex(), "3044");
    EXPECT_EQ(reply.credential.id().hex(), "EE");
    EXPECT_TRUE(CtapAuthenticatorGetAssertionResponse(command, Unhex("01000000")).credential.id().empty());
}

TEST(CtapStatus, HasANameForTheLog) {
    EXPECT_STREQ(CtapStatusName(0x2E), "CTAP2_ERR_NO_CREDENTIALS");
    EXPECT_STREQ(CtapStatusName(0x07), "CTAP_ERR_UNKNOWN");
}

}  // namespace
