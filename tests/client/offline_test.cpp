#include "tests/support.h"

#include <dpapi.h>

#include "client/build_settings.h"
#include "client/offline/client_lib.h"
#include "client/util.h"

namespace {

class Offline : public UnitTest {
protected:
    static std::string Decrypted(const std::string& stored) {
        const auto plain = VNUtil::DecryptFromCache(stored);
        return plain ? plain->c_str() : "(failed)";
    }

    static bool Spend(const char* code) { return CVeltraneClientLib::ValidateOffLineOtp(code); }
};

TEST_F(Offline, TheLegacyCipherIsPlainAes256Cbc) {
    const Json arguments = {
        {"computer_name", "WORKSTATION1"}, {"iv", build_settings::kLegacyIvHex}, {"text", "111,222,333"}};
    EXPECT_EQ(Decrypted(machine.outside.Call("legacy_cache_text", arguments)), "111,222,333");

    const auto underFixedKey = VNUtil::Enc256("0123456789abcdef", build_settings::kLegacyKeyHex);
    ASSERT_TRUE(underFixedKey);
    EXPECT_EQ(underFixedKey->size(), 44U);  // a whole block of padding
    EXPECT_EQ(Decrypted(*underFixedKey), "0123456789abcdef");
    EXPECT_THAT(machine.events.TakeIds(), IsEmpty());
}

TEST_F(Offline, ADamagedCacheTextDoesNotDecrypt) {
    const std::string good = VNUtil::EncryptForCache("111,222").value();
    EXPECT_EQ(Decrypted(good), "111,222");
    for (const std::string& damaged : {good.substr(0, 100), std::string("not Base64 at all!"), std::string("AAAA")}) {
        EXPECT_EQ(Decrypted(damaged), "(failed)") << damaged;
        EXPECT_THAT(machine.events.TakeIds(), ElementsAre(kUndecryptable));
    }
    EXPECT_EQ(Decrypted(""), "(failed)");
    EXPECT_THAT(machine.events.TakeIds(), IsEmpty());
}

TEST_F(Offline, TheBypassCodeInEachOfItsForms) {
    const std::string digestOf1234 = "{sha256}A6xnQhbz4Vx2HuGl4lXwZ5U2I8iziLRFnhP5eNfIRvQ=";
    const std::string longest(98, '7'), tooLong(99, '7');
    const struct {
        std::string stored, entered;
        bool accepted;
    } cases[] = {
        {"1234", "1234", true},
        {"1234", "12345", false},
        {"", "", false},
        {"{pt}1234", "1234", true},
        {"{pt}1234", "{pt}1234", false},
        {"{pt}", "{pt}", true},
        {"{pt}", "", false},
        {"{pt}" + longest, longest, true},
        {"{pt}" + tooLong, tooLong, false},
        {std::string(254, '7'), std::string(254, '7'), true},
        {std::string(255, '7'), std::string(255, '7'), false},
        {"{notallowed}", "{notallowed}", false},
        {digestOf1234, "1234", true},
        {digestOf1234, "1235", false},
        {digestOf1234, digestOf1234.substr(8), false},
        {"{sha256}gs1QJ5uBsUEvJVfRvCXaIe4FXRATgltyiNduyeWMH1U=", "clé", true},
        {"clé", "clé", true},
        {"?", "漢", false},
    };
    for (const auto& [stored, entered, accepted] : cases) {
        registry.Set("BypassCode", stored);
        EXPECT_EQ(CVeltraneClientLib::Check2FABypassCode(CkString(entered)), accepted) << stored << ' ' << entered;
        EXPECT_EQ(machine.events.TakeIds(), accepted ? std::vector{kBypassUsed} : std::vector<DWORD>{});
    }
}

TEST_F(Offline, ACodeSpendsItselfAndAllBeforeIt) {
    EXPECT_FALSE(Spend("111"));
    ASSERT_TRUE(CVeltraneClientLib::SaveOfflineCache("111,,222,333"));
    EXPECT_THAT(registry.Cache("OfflineCache"), Not(HasSubstr("222,")));

    EXPECT_TRUE(Spend("222"));
    EXPECT_EQ(registry.Cache("OfflineCacheIndex"), "2");
    for (const char* code : {"111", "222", "33", ""}) EXPECT_FALSE(Spend(code)) << code;
    EXPECT_EQ(g_LastErrorCode.utf8(), "9966");

    EXPECT_TRUE(Spend("333"));
    EXPECT_FALSE(Spend("333"));
    EXPECT_THAT(machine.events.TakeIds(), ElementsAre(kCacheExhausted));

    ASSERT_TRUE(CVeltraneClientLib::SaveOfflineCache("444"));
    EXPECT_TRUE(Spend("444"));
}

TEST_F(Offline, AnUnencryptedListAndAnOddIndexAreStillRead) {
    registry.SetCache("OfflineCache", "111,222");
    const std::map<std::string, bool> indices = {
        {"-5", true}, {"none", true}, {"1", false}, {"4294967296", false}, {"", false}};
    for (const auto& [index, accepted] : indices) {
        registry.SetCache("OfflineCacheIndex", index);
        EXPECT_EQ(Spend("111"), accepted) << index;
    }
}

TEST_F(Offline, ACodeThatCannotBeSpentIsRefused) {
    ASSERT_TRUE(CVeltraneClientLib::SaveOfflineCache("111,222"));
    registry.unwritableValues = {"OfflineCacheIndex"};
    EXPECT_FALSE(Spend("111"));
}

TEST_F(Offline, AListThatCannotBeReplacedKeepsItsSpentCodesSpent) {
    ASSERT_TRUE(CVeltraneClientLib::SaveOfflineCache("111,222"));
    ASSERT_TRUE(Spend("111"));
    registry.unwritableValues = {"OfflineCache"};

    EXPECT_FALSE(CVeltraneClientLib::SaveOfflineCache("333"));
    CVeltraneClientLib::InvalidateOtpCacheIfDisabled();
    EXPECT_FALSE(Spend("111"));
    EXPECT_TRUE(Spend("222"));
}

TEST_F(Offline, WithoutDpapiTheListIsStoredInTheLegacyForm) {
    OVERRIDE_IMPORT(faults, CryptProtectData, [](auto...) { return FailWith(ERROR_ACCESS_DENIED); });
    ASSERT_TRUE(CVeltraneClientLib::SaveOfflineCache("111,222"));
    EXPECT_THAT(machine.events.TakeIds(), ElementsAre(kLegacyCipher));
    EXPECT_TRUE(VNUtil::Dec256(registry.Cache("OfflineCache"), VNUtil::Brownie().value()));
    EXPECT_TRUE(Spend("111"));
}

}  // namespace
