// The provider filter.
#include "tests/sign_in/fixture.h"

namespace {

constexpr char kPasswordId[] = "{60b78e88-ead8-445c-9cfd-0b87f74ea6cd}";
constexpr char kOwnId[] = "{b07dbc39-6e19-4e60-9cc3-3c8a8817e0e2}";
constexpr char kSmartCardId[] = "{8fd7e19c-3bf7-489b-a72c-846ab3678c96}";
constexpr char kOtherId[] = "{11111111-2222-3333-4444-555555555555}";

class Filter : public DllTest {
protected:
    // The allow matrix as digits for: password, own, smart card, another provider, and one that the host has turned
    // off.
    std::string Matrix(int scenario, HRESULT expected = S_OK) {
        GUID providers[5] = {};
        BOOL allow[5] = {TRUE, TRUE, TRUE, TRUE, FALSE};
        GUID* next = providers;
        for (const char* id : {kPasswordId, kOwnId, kSmartCardId, kOtherId}) {
            CLSIDFromString(Widen(id, CP_UTF8).c_str(), next++);
        }

        EXPECT_EQ(_filter->Filter(static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(scenario), 0, providers, allow, 5),
                  expected);
        std::string digits;
        for (const BOOL allowed : allow) digits += allowed ? '1' : '0';
        return digits;
    }

    // At logon, unlock, password change and CredUI.
    std::string Matrices() { return Matrix(1) + ' ' + Matrix(2) + ' ' + Matrix(3) + ' ' + Matrix(4); }

    void TearDown() override {
        _filter.Reset();
        DllTest::TearDown();
    }

private:
    ComPtr<ICredentialProviderFilter> _filter = host.Create<ICredentialProviderFilter>(kFilterClassId);
};

TEST_F(Filter, EachSettingChangesItsPartOfTheMatrix) {
    const std::string byDefault = "01000 01000 10110 10110";
    const std::string everything =
        std::string(kPasswordId) + ',' + kSmartCardId + ",{broken}," + std::string(200, 'x') + ',' + kOtherId;
    const std::string cases[][3] = {
        {"AllowSingleFactorTestMode", "1", "11000 11000 10110 10110"},
        {"AllowSingleFactorTestMode", "true", byDefault},
        {"AllowPIV", "1 please", "01100 01100 10110 10110"},
        {"AllowUserToChangePassword", "0", "01000 01000 01000 10110"},
        {"OnlySecureWindowsLogin", "0", "01000 01000 10110 01000"},
        {"OnlySecureWindowsLogin", "000000000000000", byDefault},
        {"CredentialProviderWhiteList", everything, "01010 01010 10110 10110"},
        {"CredentialProviderWhiteList", std::string(kOtherId) + std::string(1000, ','), byDefault},
    };
    EXPECT_EQ(Matrices(), byDefault);
    for (const auto& [setting, value, matrices] : cases) {
        registry.Set(setting, value);
        EXPECT_EQ(Matrices(), matrices) << setting << ' ' << value;
        registry.Remove(setting);
    }
    EXPECT_THAT(machine.ReadTraceLog(), HasSubstr("] WARNING!!! AllowSingleFactorTestMode is set to true"));
}

// As text in the ANSI code page, up to the first zero byte.
TEST_F(Filter, ASwitchOfAnotherTypeGoesByItsBytes) {
    const std::tuple<const char*, DWORD, std::string_view, std::string> cases[] = {
        {"AllowPIV", REG_DWORD, {"\1\0\0\0", 4}, "01000 01000 10110 10110"},
        {"AllowPIV", REG_BINARY, "1", "01100 01100 10110 10110"},
        {"OnlySecureWindowsLogin", REG_DWORD, {"\0\0\0\0", 4}, "01000 01000 10110 10110"},
        {"OnlySecureWindowsLogin", REG_MULTI_SZ, {"0\0\0\0x\0\0\0\0\0", 10}, "01000 01000 10110 01000"},
    };
    for (const auto& [setting, type, bytes, matrices] : cases) {
        registry.SetRaw(setting, type, bytes);
        EXPECT_EQ(Matrices(), matrices) << setting << ' ' << type;
        registry.Remove(setting);
    }
}

TEST_F(Filter, LeavesOtherScenariosAlone) {
    for (const int scenario : {0, 5, 6}) EXPECT_EQ(Matrix(scenario, E_INVALIDARG), "11110");
}

TEST_F(Filter, WithoutMemoryItAllowsOnlyWhatEveryPolicyWould) {
    Configure(machine, {{"OnlySecureWindowsLogin", "0"}, {"CredentialProviderWhiteList", kOtherId}});
    OVERRIDE_IMPORT(faults, malloc, [](auto real, size_t size) { return size > 1000 ? nullptr : real(size); });
    EXPECT_EQ(Matrices(), "01000 01000 00000 00000");
}

}  // namespace
