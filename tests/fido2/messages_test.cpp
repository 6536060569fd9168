#include "tests/support.h"

#include "fido2/ctap/assertion_request.h"
#include "fido2/webauthn/credential.h"

namespace {

using Message = UnitTest;

CollectedClientData ClientData(const std::string& challenge, const std::string& origin) {
    CollectedClientData data;
    data.type = ClientDataType::get;
    data.challenge = ByteBuffer::FromBase64Url(challenge);
    data.origin = origin;
    return data;
}

// Credential ids are all 0xFF.
Json Options(const std::vector<size_t>& idLengths, const Json& extensions = {}) {
    Json list = Json::array();
    for (const size_t length : idLengths) {
        list.push_back({{"type", "public-key"}, {"id", Base64UrlEncode(Bytes(length, 0xFF))}});
    }
    return {{"rpId", "example.com"}, {"allowCredentials", list}, {"extensions", extensions}};
}

struct Request {
    explicit Request(const Json& json) : options(json) {}

    ServerPublicKeyCredentialGetOptionsResponse options;
    CtapAuthenticatorGetAssertionInputParams params{ClientData("YQ", "o"), options};
};

// SHA-256 of that client data, and of the relying party id.
const std::string kClientDataHash = "F446E962BE444CC78738A2397540F5D8B4A0DAD3377067A2163FF12CF9F62629";
const std::string kRpIdHash = "A379A6F6EEAFB9A55E378C118034E2751E682FAB9F2D30AB13D2125586CE1947";

TEST(Base64Url, HasNoPaddingAndStopsAtTheFirstStrangeCharacter) {
    for (const auto& [hex, text] : Settings{{"", ""}, {"00", "AA"}, {"FBFF", "-_8"}, {"616263", "YWJj"}}) {
        EXPECT_EQ(Base64UrlEncode(Unhex(hex)), text);
        EXPECT_EQ(Hex(Base64UrlDecode(text)), hex);
    }
    for (const auto& [text, hex] :
         Settings{{"Y", ""}, {"YQ==", "61"}, {"YWJj+YWJj", "616263"}, {"YWJj\xC3\xA9", "616263"}}) {
        EXPECT_EQ(Hex(Base64UrlDecode(text)), hex) << text;
    }
}

TEST_F(Message, ClientDataKeepsItsBytesAndCannotBeExtended) {
    const auto text = [](const CollectedClientData& data) { return std::string(AsText(data.BuildClientDataJson())); };
    EXPECT_EQ(text(ClientData("YQ==", "https://\xE9/")),
              "{\"type\":\"webauthn.get\",\"challenge\":\"YQ==\",\"origin\":\"https://\xE9/\",\"crossOrigin\":false}" +
                  std::string(1, '\0'));

    const std::string challenge = R"(x","origin":"evil)";
    const std::string origin("a\\\n\0b", 5);
    EXPECT_EQ(Json::parse(text(ClientData(challenge, origin))),
              (Json{{"type", "webauthn.get"}, {"challenge", challenge}, {"origin", origin}, {"crossOrigin", false}}));
    EXPECT_EQ(ClientData("YQ", "").ToJsonString(-1), R"({"challenge":"YQ","type":"webauthn.get"})");
}

TEST_F(Message, OptionsAreReadLeniently) {
    const ServerPublicKeyCredentialGetOptionsResponse options(
        ParseJson(R"({"status":"OK","timeout":60000.0,"challenge":"YQ==",
        "userVerification":"preferred","extensions":{"appid":"x","n":1},
        "allowCredentials":[{"type":"Public-Key","id":"AQI","transports":["usb","smartcard",2,"nfc"]},null]})"));
    EXPECT_FALSE(options.succeeded());
    EXPECT_EQ(options.timeout(), 0);
    EXPECT_EQ(options.challenge().base64url(), "YQ==");
    EXPECT_EQ(options.user_verification(), UserVerificationRequirement::preferred);
    EXPECT_EQ(options.extensions(), (Settings{{"appid", "x"}}));
    ASSERT_EQ(options.allow_credentials().size(), 2U);
    EXPECT_EQ(options.allow_credentials()[0].type(), PublicKeyCredentialType::none);
    EXPECT_THAT(options.allow_credentials()[0].transport_names(),
                ElementsAre(testing::StrEq("usb"), testing::StrEq("nfc")));
    EXPECT_THROW(ServerPublicKeyCredentialGetOptionsResponse(ParseJson(R"({"allowCredentials":[1]})")),
                 Json::type_error);
}

TEST_F(Message, TheAssertionCarriesTheCredentialIdAsItsUserHandle) {
    const Request request(Options({2}));
    ServerPublicKeyCredential credential;
    EXPECT_EQ(credential.ToJsonString(-1), R"({"type":null})");
    credential.SetAssertion({Unhex("A2 02 4100 03 4101"), &request.options.allow_credentials()[0]}, Unhex("7B7D00"));
    EXPECT_EQ(credential.ToJsonString(-1),
              R"({"id":"__8","rawId":"__8","response":{"authenticatorData":"AA",)"
              R"("clientDataJSON":"e30A","signature":"AQ","userHandle":"__8"},"type":"public-key"})");
}

TEST_F(Message, TheCtapRequestByteForByte) {
    Json json = Options({2}, {{"appid", "a"}, {"credProtect", "c"}, {"ext", "v"}, {"uvm", "u"}});
    json["allowCredentials"][0]["transports"] = {"usb", "warp"};
    json["allowCredentials"].push_back({{"type", "unheard-of"}, {"id", "AA"}});
    const Request request(json);

    const std::string members =
        "01 6B" + Hex(std::string("example.com")) + "02 5820" + kClientDataHash +
        "03 81 A3 626964 42FFFF 6474797065 6A7075626C69632D6B6579 6A7472616E73706F727473 81 63757362";
    CtapAuthenticatorGetInfoResponse info;
    EXPECT_EQ(request.params.to_fido2_hid_payload(info), Unhex("02 A4" + members + "05 A1 627570 F5"));
    info.extensions = {"ext"};
    EXPECT_EQ(request.params.to_fido2_hid_payload(info),
              Unhex("02 A5" + members + "04 A1 63657874 6176 05 A1 627570 F5"));
    info.extensions = {"uvm", "credProtect", "ext"};  // canonical: the shorter name first, then bytewise
    EXPECT_EQ(
        request.params.to_fido2_hid_payload(info),
        Unhex("02 A5" + members + "04 A3 63657874 6176 6375766D 6175 6B6372656450726F74656374 6163 05 A1 627570 F5"));
}

TEST_F(Message, AKeysLimitsDecideWhichCredentialsItIsAskedFor) {
    const Request request(Options({32, 80, 48, 64}));
    CtapAuthenticatorGetInfoResponse info;
    info.maxCredentialIdLength = 64;
    info.maxCredentialCountInList = 2;

    std::vector<size_t> overUsb, overNfc;
    for (const auto* credential : request.params.filter_allow_credentials(info)) {
        overUsb.push_back(credential->id().bytes().size());
    }
    for (const auto& command : request.params.to_fido2_apdu_command_list(info)) {
        overNfc.push_back(command.descriptor->id().bytes().size());
    }
    EXPECT_THAT(overUsb, ElementsAre(32, 48));
    EXPECT_THAT(overNfc, ElementsAre(32, 48, 64));

    EXPECT_FALSE(request.params.to_fido2_apdu_command_list(info).at(0).extended);
    info.versions = {"FIDO_2_1"};
    EXPECT_TRUE(request.params.to_fido2_apdu_command_list(info).at(0).extended);
}

TEST_F(Message, U2fCommandsComeInPairsAndSkipOverlongHandles) {
    const Request request(Options({256, 2}, {{"appid", ""}}));
    const auto pairs = request.params.to_u2f_apdu_command_list();
    ASSERT_EQ(pairs.size(), 1U);
    EXPECT_THAT(pairs[0].first.Serialize(),
                ElementsAre(Unhex("00020300 000043" + kClientDataHash + kRpIdHash + "02FFFF 0000")));
    EXPECT_THAT(Hex(pairs[0].appid_twin.value().data), StartsWith(kClientDataHash + "E3B0C442"));
    EXPECT_FALSE(Request(Options({2})).params.to_u2f_apdu_command_list().at(0).appid_twin);
}

}  // namespace
