// The DLL as a file and as a COM server.
#include "tests/sign_in/fixture.h"

namespace {

using Module = DllTest;

const IMAGE_NT_HEADERS& HeadersOf(HMODULE dll) {
    const auto* base = reinterpret_cast<const BYTE*>(dll);
    return *reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

TEST_F(Module, IsHardenedAndNeedsOnlyWindows) {
    const IMAGE_OPTIONAL_HEADER& header = HeadersOf(host.dll()).OptionalHeader;
    constexpr WORD kWanted = IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_NX_COMPAT |
                             IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA;
    EXPECT_EQ(header.DllCharacteristics & kWanted, kWanted);

    const auto* base = reinterpret_cast<const char*>(host.dll());
    const auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
        base + header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
    for (; library->Name != 0; ++library) {
        EXPECT_TRUE(std::filesystem::exists(std::string("C:\\windows\\system32\\") + (base + library->Name)))
            << base + library->Name;
    }
}

TEST_F(Module, ExportsThreeFunctionsAtTheirOrdinals) {
    WORD ordinal = 0;
    for (const char* name : {"DllCanUnloadNow", "DllGetClassObject", "VeltraneIdCredential_CreateInstance"}) {
        ASSERT_NE(GetProcAddress(host.dll(), name), nullptr) << name;
        EXPECT_EQ(GetProcAddress(host.dll(), name), GetProcAddress(host.dll(), MAKEINTRESOURCEA(++ordinal)));
    }
    EXPECT_EQ(GetProcAddress(host.dll(), MAKEINTRESOURCEA(4)), nullptr);
}

TEST_F(Module, OneFactoryServesBothClassesAndChoosesByInterface) {
    for (const CLSID& classId : {kProviderClassId, kFilterClassId}) {
        EXPECT_TRUE(host.Create<ICredentialProviderFilter>(classId));
        ComPtr<ICredentialProvider> provider;
        EXPECT_EQ(host.Create<IUnknown>(classId).As(&provider), S_OK);
    }

    void* object = &object;
    EXPECT_EQ(host.Export<decltype(DllGetClassObject)>("DllGetClassObject")(IID_IUnknown, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    const auto factory = host.Factory();
    EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStream, &object), E_NOINTERFACE);
}

TEST_F(Module, StaysLoadedForEveryObjectAndLock) {
    const auto factory = host.Factory();
    EXPECT_TRUE(host.CanUnload());
    factory->LockServer(TRUE);
    EXPECT_FALSE(host.CanUnload());
    factory->LockServer(FALSE);
    {
        const auto filter = host.Create<ICredentialProviderFilter>();
        EXPECT_FALSE(host.CanUnload());
    }
    const Tile outlivesItsProvider = host.OtherUserTile();
    EXPECT_FALSE(host.CanUnload());
}

TEST_F(Module, ATileThatWasNeverInitialisedSignsNobodyIn) {
    ComPtr<ICredentialProviderCredential> bare;
    ASSERT_EQ(
        host.Export<HRESULT(REFIID, void**)>("VeltraneIdCredential_CreateInstance")(IID_PPV_ARGS(bare.GetAddressOf())),
        S_OK);
    EXPECT_EQ(bare->SetStringValue(SFI_PASSWORD, L"x"), E_INVALIDARG);
    EXPECT_EQ(Tile(bare, CPUS_LOGON, machine.accounts, nullptr).Submit(), "refused: Password required");
}

TEST(ModuleLifetime, UnloadsAfterASignInThatUsedThreads) {
    {
        LogonHost host;
        host.machine.registry.Set("AutoAuthMethod", "securitykey");
        host.machine.AddKey("key", "ctap2.1");
        host.machine.usb.Plug("key");
        EXPECT_EQ(host.OtherUserTile().SignIn(kAlice), kAliceIn);
        EXPECT_TRUE(host.CanUnload());
    }
    EXPECT_EQ(GetModuleHandleW(L"VeltraneIdCredProv.dll"), nullptr);
}

TEST_F(Module, CarriesTheEventTexts) {
    const std::map<DWORD, std::string> texts = {
        {1, "Authentication"},
        {4, "Connectivity"},
        {0xC00203E8, "%1"},
        {0x800203E9, "%1"},
        {0x400203EA, "%1"},
        {kBypassUsed, "MFA bypass code was used. %1"},
        {kOfflineAttempt, "Offline authentication attempted. %1"},
        {kCacheExhausted, "Offline authentication cache is exhausted. User must authenticate online. %1"},
        {kUnreachable, "MFA server is unreachable. %1"},
        {kProbeDisabled,
         "MFA server connectivity check has been disabled via registry. This should only be used for testing. %1"},
        {kFailed, "Authentication failed. %1"},
        {kSucceeded, "Authentication succeeded. %1"},
        {kUndecryptable, "All decryption methods failed. %1"},
        {kLegacyCipher, "DPAPI encryption failed; fell back to legacy encryption. %1"},
        {kSessionOver, "User session has expired. %1"},
        {kCacheInvalidated,
         "Offline authentication cache invalidated because offline authentication has been disabled. %1"},
    };
    for (const auto& [id, expected] : texts) {
        char text[256] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, host.dll(), id, 1033, text,
                       sizeof text, nullptr);
        EXPECT_EQ(text, expected + "\r\n");
    }
}

TEST_F(Module, RegistersItsEventSourceAndRetriesOnlyAfterAMinute) {
    DWORD clock = MAXDWORD - 1000;  // about to wrap around
    OVERRIDE_IMPORT(faults, GetTickCount, [&](auto) { return clock; });
    const auto logAfterAnEvent = [&](DWORD elapsed) {
        clock += elapsed;
        EXPECT_EQ(SignIn(kAlice, "wrong"), kInvalid);
        EXPECT_THAT(machine.events.TakeIds(), ElementsAre(kFailed));
        return Machine::ReadTextFile(machine.folder / "VeltraneID" / "EventSourceRegistration.log");
    };

    registry.machineIsReadOnly = true;
    const std::string failure = logAfterAnEvent(0);
    EXPECT_THAT(failure, HasSubstr("failed: rc=5. Typical cause: caller lacks write access to HKLM."));
    registry.machineIsReadOnly = false;
    EXPECT_EQ(logAfterAnEvent(59999), failure);
    EXPECT_THAT(logAfterAnEvent(1), HasSubstr("Event source 'VeltraneID ZLG' registered successfully (new key)"));

    wchar_t path[MAX_PATH] = {};
    DWORD size = sizeof path;
    RegGetValueW(registry.machine(), LR"(SYSTEM\CurrentControlSet\Services\EventLog\Application\VeltraneID ZLG)",
                 L"EventMessageFile", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, path, &size);
    EXPECT_EQ(path, DistFolder() / "VeltraneIdCredProv.dll");
}

}  // namespace
