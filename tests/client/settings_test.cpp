#include "tests/support.h"

#include "client/configuration.h"
#include "client/registry.h"

namespace {

using Setting = UnitTest;

TEST_F(Setting, ASwitchIsExactlyOneCharacter) {
    const struct {
        std::string text;
        std::optional<bool> value;  // nothing: the default
    } cases[] = {
        {"1", true}, {"0", false}, {"y", false}, {"", {}}, {"1 ", {}}, {"true", {}}, {std::string(40, '1'), {}}};
    for (const auto& [text, value] : cases) {
        registry.Set("Switch", text);
        for (const bool fallback : {false, true}) {
            EXPECT_EQ(VNRegistry::ReadRegistryBool("Switch", fallback), value.value_or(fallback)) << text;
        }
    }
}

TEST_F(Setting, AValueThatIsNoFittingTextCountsAsMissing) {
    const auto read = [] { return VNRegistry::ReadRegistryText("Value", 4); };
    registry.Set("Value", "abc");
    EXPECT_EQ(read(), "abc");
    registry.Set("Value", "abcd");
    EXPECT_EQ(read(), std::nullopt);

    registry.SetRaw("Value", REG_SZ, {"a\0b\0", 4});  // UTF-16 without a terminator
    EXPECT_EQ(read(), "ab");
    registry.SetRaw("Value", REG_SZ, {"a\0b\0c\0d\0", 8});
    EXPECT_EQ(read(), std::nullopt);

    registry.SetRaw("Value", REG_DWORD, {"1\0\0\0", 4});
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_EQ(VNRegistry::ReadRegistryValueOfAnyType("Value", 4), "1");
}

TEST_F(Setting, NumbersAndOptions) {
    EXPECT_EQ(VNRegistry::ReadConnectionTimeoutSeconds(), 10);
    const std::map<std::string, int> timeouts = {
        {"60", 60}, {" +7s", 7}, {"2", 5}, {"-9", 5}, {"abc", 5}, {"99999999999999", INT_MAX}, {"000000000000060", 10}};
    for (const auto& [text, seconds] : timeouts) {
        registry.Set("ConnectionTimeoutSeconds", text);
        EXPECT_EQ(VNRegistry::ReadConnectionTimeoutSeconds(), seconds) << text;
    }

    EXPECT_EQ(ConfigurationManager::GetOfflineOption(), OFFLINE_OPTION_2FA);
    const std::map<std::string, OfflineOption> options = {{"0 codes", OFFLINE_OPTION_OFFLINE2FA},
                                                          {"20", OFFLINE_OPTION_1FA},
                                                          {"x", OFFLINE_OPTION_2FA},
                                                          {"", OFFLINE_OPTION_2FA}};
    for (const auto& [text, option] : options) {
        registry.Set("AllowOffLineAuth", text);
        EXPECT_EQ(ConfigurationManager::GetOfflineOption(), option) << text;
    }
}

TEST_F(Setting, PushTextsHaveDefaultsAndALimit) {
    EXPECT_EQ(VNRegistry::ReadRegistryPushParams().appName.utf8(), "Windows");
    EXPECT_EQ(VNRegistry::ReadRegistryPushParams().reason.utf8(), "Login");

    const std::string longText = "Connexion à un poste de travail";
    Configure(machine, {{"PushAppName", ""}, {"PushReason", longText}, {"PushRelyingPartyUrl", longText}});
    const PushParams params = VNRegistry::ReadRegistryPushParams();
    EXPECT_EQ(params.appName.utf8(), "");
    EXPECT_EQ(params.reason.utf8(), "Connexion à un poste");
    EXPECT_EQ(params.relyingPartyUrl.utf8(), longText);
}

TEST_F(Setting, TheDomainWhitelistMatchesWholeItemsInAnyCase) {
    EXPECT_FALSE(ConfigurationManager::CheckSFADomainWhiteList("CONTOSO"));
    registry.Set("SFADomainWhiteList", R"(CONTOSO,,Fabrikam, Blank,"a,quoted,b",c\,escaped)");
    const std::map<std::string, bool> domains = {{"contoso", true},  {"FABRIKAM", true}, {" blank", true},
                                                 {"Blank", false},   {"CONTOS", false},  {"quoted", false},
                                                 {"escaped", false}, {"", false}};
    for (const auto& [domain, listed] : domains) {
        EXPECT_EQ(ConfigurationManager::CheckSFADomainWhiteList(CkString(domain)), listed) << domain;
    }
}

TEST_F(Setting, TheHostAccountsValuesRoundTrip) {
    EXPECT_EQ(VNRegistry::ReadUserRegistryString("Value"), std::nullopt);
    for (const std::string& text : {std::string(), std::string(20000, 'x')}) {
        ASSERT_TRUE(VNRegistry::WriteUserRegistryString("Value", text));
        EXPECT_EQ(VNRegistry::ReadUserRegistryString("Value"), text);
    }
}

}  // namespace
