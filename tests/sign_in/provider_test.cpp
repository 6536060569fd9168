// The provider: scenarios, tiles, and the serialization that a host may hand in.
#include "tests/sign_in/fixture.h"

namespace {

using Provider = DllTest;

TEST_F(Provider, AcceptsFourScenarios) {
    const auto provider = host.Create<ICredentialProvider>();
    const HRESULT expected[] = {E_INVALIDARG, S_OK, S_OK, S_OK, S_OK, E_NOTIMPL, E_INVALIDARG};
    for (int scenario = 0; scenario < std::ssize(expected); ++scenario) {
        EXPECT_EQ(provider->SetUsageScenario(static_cast<CREDENTIAL_PROVIDER_USAGE_SCENARIO>(scenario), 0),
                  expected[scenario])
            << scenario;
    }
}

TEST_F(Provider, DescribesTwentyFields) {
    const auto provider = host.Create<ICredentialProvider>();
    std::string types;
    UniqueCoTaskMem<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR> field;
    for (DWORD index = 0; provider->GetFieldDescriptorAt(index, field.put()) == S_OK; ++index) {
        const UniqueCoString label(field->pszLabel);
        EXPECT_EQ(field->dwFieldID, index);
        EXPECT_EQ(field->guidFieldType.Data1, index == 0 ? 0x2d837775 : index == 1 ? 0x286bbff3 : 0UL);
        types += std::to_string(field->cpft);
    }
    EXPECT_EQ(types, "62145555923333333322");
    EXPECT_FALSE(field);
}

TEST_F(Provider, BuildsATileForEachUserAndKeepsThePlaceOfOneThatFails) {
    DWORD count = 7;
    host.OpenProvider(CPUS_LOGON, 0, nullptr, &count);
    EXPECT_EQ(count, 0U);

    const auto users = MakeUserArray({kAlice, "broken", kBob}, CPAO_EMPTY_LOCAL);
    users->users[1]->sidResult = E_FAIL;
    const auto provider = host.OpenProvider(CPUS_LOGON, 0, users.Get(), &count);
    EXPECT_EQ(count, 4U);

    std::vector<HRESULT> sids;
    for (DWORD index = 0; index <= count; ++index) {
        ComPtr<ICredentialProviderCredential> tile;
        ComPtr<ICredentialProviderCredential2> withUser;
        UniqueCoString sid;
        const HRESULT hr = provider->GetCredentialAt(index, &tile);
        sids.push_back(SUCCEEDED(hr) && SUCCEEDED(tile.As(&withUser)) ? withUser->GetUserSid(sid.put()) : hr);
    }
    EXPECT_THAT(sids, ElementsAre(S_OK, E_INVALIDARG, S_OK, S_FALSE, E_INVALIDARG));
    EXPECT_EQ(provider->GetCredentialAt(0, nullptr), E_INVALIDARG);
}

TEST_F(Provider, RebuildsItsTilesOnceAfterANewScenario) {
    const auto provider = host.OpenProvider(CPUS_LOGON, 0, MakeUserArray({kAlice}, CPAO_NONE).Get());
    const auto commandsOfACount = [&] {
        machine.TakeRequests();
        DWORD count = 0, defaultIndex = 0;
        BOOL autoLogon = FALSE;
        provider->GetCredentialCount(&count, &defaultIndex, &autoLogon);
        return machine.TakeCommands();
    };
    EXPECT_THAT(commandsOfACount(), IsEmpty());
    provider->SetUsageScenario(CPUS_LOGON, 0);
    provider->SetUsageScenario(CPUS_UNLOCK_WORKSTATION, 0);
    EXPECT_THAT(commandsOfACount(), ElementsAre("get_system_time", "find_user"));
}

TEST_F(Provider, EmptiesTheCachesThatPolicyNoLongerAllows) {
    const Settings filled = {{"OfflineCache", "x"},
                             {"OfflineCacheIndex", "3"},
                             {"Fido2OfflineCredentials", "x"},
                             {"Fido2OfflineLastSync", "1"}};
    for (const auto& [name, text] : filled) registry.SetCache(name, text);
    const auto cachesAfterAScenario = [&](const Settings& settings) {
        Configure(machine, settings);
        host.Create<ICredentialProvider>()->SetUsageScenario(CPUS_LOGON, 0);
        Settings caches;
        for (const auto& [name, text] : filled) caches[name] = registry.Cache(name);
        return caches;
    };

    EXPECT_EQ(cachesAfterAScenario({{"AllowOffLineAuth", "0"}, {"AllowOfflineFido2", "1"}}), filled);
    const Settings emptied = {{"OfflineCache", ""},
                              {"OfflineCacheIndex", "0"},
                              {"Fido2OfflineCredentials", ""},
                              {"Fido2OfflineLastSync", ""}};
    EXPECT_EQ(cachesAfterAScenario({{"AllowOffLineAuth", "2"}, {"AllowOfflineFido2", "0"}}), emptied);
    EXPECT_EQ(cachesAfterAScenario({}), emptied);
    EXPECT_THAT(machine.events.TakeIds(), ElementsAre(kCacheInvalidated, kCacheInvalidated));
}

TEST_F(Provider, JudgesASerializationByScenarioFlagsAndContent) {
    constexpr ULONG kOurs = Accounts::kNegotiatePackage;
    const std::string named = Accounts::PackForCredUi(0, L"CONTOSO\\alice", L"secret");
    const std::string nameless = Accounts::PackForCredUi(0, L"", L"secret");
    const struct {
        CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario;
        DWORD flags;
        CLSID from;
        ULONG package;
        std::string buffer;
        HRESULT result;
    } cases[] = {
        {CPUS_LOGON, 0, kProviderClassId, kOurs, named, S_OK},
        {CPUS_LOGON, 0, kFilterClassId, kOurs, named, E_INVALIDARG},
        {CPUS_CREDUI, 0, {}, 1, named, S_OK},
        {CPUS_CREDUI, CREDUIWIN_IN_CRED_ONLY, {}, kOurs, named, S_OK},
        {CPUS_CREDUI, CREDUIWIN_IN_CRED_ONLY, {}, kOurs, nameless, E_INVALIDARG},
        {CPUS_CREDUI, CREDUIWIN_IN_CRED_ONLY | CREDUIWIN_PACK_32_WOW, {}, kOurs, named, S_OK},
        {CPUS_CREDUI, CREDUIWIN_AUTHPACKAGE_ONLY, {}, kOurs, nameless, S_FALSE},
        {CPUS_CREDUI, CREDUIWIN_AUTHPACKAGE_ONLY, {}, 1, named, E_INVALIDARG},
    };
    for (auto [scenario, flags, from, package, buffer, result] : cases) {
        const auto provider = host.Create<ICredentialProvider>();
        provider->SetUsageScenario(scenario, flags);
        const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION serialization{
            package, from, static_cast<ULONG>(buffer.size()), reinterpret_cast<BYTE*>(buffer.data())};
        EXPECT_EQ(provider->SetSerialization(&serialization), result) << scenario << ' ' << flags;
    }
}

TEST_F(Provider, NeverReadsPastASerialization) {
    constexpr size_t kPage = 4096;
    auto* pages = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(VirtualAlloc(pages, kPage, MEM_COMMIT, PAGE_READWRITE), nullptr);
    const auto provider = host.Create<ICredentialProvider>();
    provider->SetUsageScenario(CPUS_CREDUI, CREDUIWIN_AUTHPACKAGE_ONLY);

    const std::string whole = Accounts::PackForCredUi(0, L"alice", L"secret");
    for (ULONG size = 0; size <= whole.size(); ++size) {
        BYTE* start = pages + kPage - size;  // the next byte faults
        std::memcpy(start, whole.data(), size);
        const CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION serialization{Accounts::kNegotiatePackage, {}, size, start};
        EXPECT_EQ(provider->SetSerialization(&serialization), size < 40 ? S_FALSE : S_OK) << size;
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace
