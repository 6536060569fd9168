// No secret reaches the log, an event, or memory that the DLL gives back.
#include "tests/sign_in/fixture.h"

#include <malloc.h>

namespace {

class Secrets : public DllTest {
protected:
    // Takes every road that handles a secret, and gives the secrets.
    std::vector<std::string> UseEverySecret() {
        const std::string bypass = "bypass-3141", wrong = "wrong-2718", wrongPassword = "Wrong-Horse-1",
                          newPassword = "Brand-New-9";
        Configure(machine, {{"AllowOffLineAuth", "0"}, {"BypassCode", "{pt}" + bypass}, {"AutoAuthMethod", "pushapp"}});
        machine.outside.Call("server.oath.send_oath_otp", {{"request", {{"username", kAlice}}}});
        const std::string passcode = machine.outside.Call("server.oath.delivered_code", {{"user", kAlice}});

        EXPECT_EQ(SignIn(kAlice, passcode), kAliceIn);
        EXPECT_EQ(SignIn(kAlice, wrong), kInvalid);
        EXPECT_EQ(SignIn(), kAliceIn);
        EXPECT_EQ(host.OtherUserTile(CPUS_CREDUI).SignIn(kAlice, bypass), kAliceIn);
        EXPECT_EQ(host.OtherUserTile().SignIn(kAlice, wrong, wrongPassword), kInvalid);

        Tile change = host.UserTile(kBob, CPUS_CHANGE_PASSWORD);
        for (const FieldId field : {SFI_NEW_PASSWORD, SFI_CONFIRM_PASSWORD}) {
            change.Type(field, wrongPassword);
            change.Type(field, newPassword);
        }
        EXPECT_EQ(change.SignIn(kBob), "password changed: CONTOSO\\bob");

        std::vector<std::string> secrets = machine.outside.Call("server.oath.offline_codes", {{"user", kAlice}});
        machine.StopServer();
        EXPECT_EQ(SignIn(kAlice, secrets.at(0)), kAliceIn);
        EXPECT_THAT(SignIn(kAlice, wrong), StartsWith("refused"));

        const std::string pushId = machine.outside.Call("server.oath.push_ids", {{"user", kAlice}}).at(0);
        secrets.insert(secrets.end(),
                       {kPassword, passcode, bypass, wrong, wrongPassword, newPassword, pushId, machine.apiKey});
        return secrets;
    }
};

TEST_F(Secrets, StayOutOfTheLogAndTheEvents) {
    Configure(machine, {{"LogLevel", "T"}, {"WriteTraceToEventLog", "1"}});
    std::vector<std::string> secrets = UseEverySecret();
    secrets.emplace_back("cmlnLWFwaS10b2tlbjpyaWct");  // the start of the Basic credential

    std::string written = machine.ReadTraceLog();
    ASSERT_THAT(written, HasSubstr("VeltraneIdCredential::GetSerialization["));
    for (const Event& event : machine.events.Take()) written += event.text;
    for (const std::string& secret : secrets) EXPECT_EQ(written.find(secret), std::string::npos) << secret;
}

TEST_F(Secrets, AreWipedBeforeTheirMemoryIsFreed) {
    std::string freed;
    const auto keep = [&](const void* block, size_t size) { freed.append(static_cast<const char*>(block), size); };
    ComPtr<IMalloc> taskAllocator;
    CoGetMalloc(MEMCTX_TASK, &taskAllocator);

    // Blocks start out zeroed, so that none shows what the test itself once kept there.
    OVERRIDE_IMPORT(faults, malloc, [](auto, size_t size) { return calloc(1, size); });
    OVERRIDE_IMPORT(faults, free, [&](auto real, void* block) {
        if (block != nullptr) keep(block, _msize(block));
        real(block);
    });
    OVERRIDE_IMPORT(faults, CoTaskMemFree, [&](auto real, void* block) {
        if (block != nullptr) keep(block, taskAllocator->GetSize(block));
        real(block);
    });
    OVERRIDE_IMPORT(faults, LocalFree, [&](auto real, HLOCAL block) {
        if (block != nullptr) keep(block, LocalSize(block));
        return real(block);
    });
    const std::vector<std::string> secrets = UseEverySecret();
    faults.RestoreAll();

    const auto utf16 = [](const std::string& text) {
        return std::string(reinterpret_cast<const char*>(Widen(text, CP_UTF8).c_str()), 2 * text.size());
    };
    ASSERT_NE(freed.find(utf16(kAlice)), std::string::npos);  // the search does see what is not wiped
    for (const std::string& secret : secrets) {
        EXPECT_EQ(freed.find(secret), std::string::npos) << secret;
        EXPECT_EQ(freed.find(utf16(secret)), std::string::npos) << secret;
    }
}

}  // namespace
