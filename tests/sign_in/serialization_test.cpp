// The buffers that Windows gets, and the change of password.
#include "tests/sign_in/fixture.h"

#include <ntsecapi.h>

namespace {

const std::string kMustChange = "Windows refused: 0xC0000224";

std::string Utf16(std::wstring_view text) {
    return Hex(std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
}

class Serialization : public DllTest {
protected:
    Serialization() {
        machine.accounts.table.push_back({L"CONTOSO", L"jdoe", L"pw"});
        registry.Set("SFADomainWhiteList", "CONTOSO,.");
    }
};

TEST_F(Serialization, ALogonAndAnUnlockByteForByte) {
    for (const auto& [scenario, type] : {std::pair{CPUS_LOGON, "02"}, {CPUS_UNLOCK_WORKSTATION, "07"}}) {
        Tile tile = host.UserTile("jdoe", scenario);
        ASSERT_EQ(tile.SignIn("jdoe", "", "pw"), "signed in: CONTOSO\\jdoe");
        EXPECT_EQ(tile.lastBuffer, Unhex(std::string(type) +
                                         "000000 00000000"                      //
                                         "0E00 0E00 00000000 4000000000000000"  // domain
                                         "0800 0800 00000000 4E00000000000000"  // user
                                         "0A00 0A00 00000000 5600000000000000"  // password
                                         "0000000000000000" +                   // logon id
                                         Utf16(L"CONTOSOjdoe" + Accounts::Protect(L"pw"))));
    }
}

TEST_F(Serialization, APasswordChangeByteForByte) {
    registry.Remove("SFADomainWhiteList");
    Tile tile = host.UserTile("jdoe", CPUS_CHANGE_PASSWORD);
    tile.Type(SFI_PASSWORD, "pw");
    tile.Type(SFI_NEW_PASSWORD, "new");
    tile.Type(SFI_CONFIRM_PASSWORD, "New");
    EXPECT_EQ(tile.Submit(), "refused: New and Confirm passwords do not match.");

    tile.Type(SFI_CONFIRM_PASSWORD, "new");
    machine.TakeRequests();
    ASSERT_EQ(tile.Submit(), "password changed: CONTOSO\\jdoe");
    EXPECT_THAT(machine.TakeCommands(), ElementsAre("get_system_time"));
    EXPECT_EQ(tile.lastBuffer, Unhex("07000000 00000000"
                                     "0E00 0E00 00000000 5000000000000000"  // domain
                                     "0800 0800 00000000 5E00000000000000"  // account
                                     "0400 0400 00000000 6600000000000000"  // old password
                                     "0600 0600 00000000 6A00000000000000"  // new password
                                     "0000000000000000" +                   // not impersonating
                                     Utf16(L"CONTOSOjdoepwnew")));
}

TEST_F(Serialization, ThePromptGetsAQualifiedNameAndTheCallersFlags) {
    machine.accounts.table.push_back({Accounts::kComputerName, L"jdoe", L"pw"});
    const std::tuple<std::string, std::string, DWORD, std::wstring, DWORD> cases[] = {
        // default domain, typed name, CredUI's flags: packed name, packing flags
        {"", "jdoe", 0, L"CONTOSO\\jdoe", 1},
        {"", "jdoe@contoso", CREDUIWIN_PACK_32_WOW, L"jdoe@contoso", 3},
        {".", "jdoe", 0, L"WORKSTATION1\\jdoe", 1},
    };
    for (const auto& [defaultDomain, typed, flags, name, packingFlags] : cases) {
        registry.Set("DefaultDomain", defaultDomain);
        Tile tile = host.OtherUserTile(CPUS_CREDUI, flags);
        EXPECT_THAT(tile.SignIn(typed, "", "pw"), StartsWith("signed in"));
        EXPECT_EQ(Hex(tile.lastBuffer), Hex(Accounts::PackForCredUi(packingFlags, name, L"pw")));
    }
}

TEST_F(Serialization, APackingFailureIsAnErrorAndNoCredential) {
    machine.StopServer();  // so that no password is checked before the packing
    EXPECT_EQ(SignIn(std::string(32768, 'x')), "failed: 0x80070216");

    Tile change = host.UserTile("jdoe", CPUS_CHANGE_PASSWORD);
    for (const FieldId field : {SFI_PASSWORD, SFI_NEW_PASSWORD, SFI_CONFIRM_PASSWORD}) {
        change.Type(field, std::string(field == SFI_PASSWORD ? 1 : 32768, 'x'));
    }
    EXPECT_EQ(change.Submit(), "failed: 0x80004005");

    OVERRIDE_IMPORT(faults, CredProtectW, [](auto...) { return FailWith(ERROR_SUCCESS); });
    OVERRIDE_IMPORT(faults, CredPackAuthenticationBufferW, [](auto...) { return TRUE; });
    EXPECT_EQ(SignIn(), "failed: 0x80004005");
    EXPECT_EQ(host.OtherUserTile(CPUS_CREDUI).SignIn(kAlice), "failed: 0x80004005");

    faults.RestoreAll();
    OVERRIDE_IMPORT(faults, LsaLookupAuthenticationPackage, [](auto...) { return 0xC00000FE; });
    EXPECT_EQ(SignIn(), "failed: 0xD00000FE");
    EXPECT_THAT(machine.events.TakeIds(), IsEmpty());
}

class ForcedChange : public DllTest {
protected:
    ForcedChange() { machine.accounts.table[0].mustChangePassword = true; }

    // Alice passes the second factor, and Windows demands a new password.
    void Begin(Tile& tile) {
        EXPECT_EQ(tile.SignIn(kAlice), kInvalid);
        EXPECT_EQ(tile.SignIn(kAlice, machine.TokenCode(kAlice)), kMustChange);
        EXPECT_FALSE(tile.Select());
        tile.Type(SFI_NEW_PASSWORD, "Brand-New-9");
        tile.Type(SFI_CONFIRM_PASSWORD, "Brand-New-9");
    }

    // Whatever goes into the new-password fields while they are shown, the tile is back to an ordinary sign-in.
    static void ExpectTheSecondFactorIsAsked(Tile& tile, const std::string& user, const std::string& password) {
        for (const FieldId field : {SFI_NEW_PASSWORD, SFI_CONFIRM_PASSWORD}) {
            if (tile.Shows(field)) tile.Type(field, password);
        }
        EXPECT_EQ(tile.SignIn(user, "", password), kInvalid);
        EXPECT_TRUE(tile.Shows(SFI_OTP) && tile.Shows(SFI_LOGIN_TITLE) && !tile.Shows(SFI_NEW_PASSWORD));
        EXPECT_EQ(tile.Text(SFI_NEW_PASSWORD), "");
        EXPECT_FALSE(tile.Select());
    }
};

TEST_F(ForcedChange, EndsInASignInWithTheNewPassword) {
    Tile tile = host.OtherUserTile();
    Begin(tile);
    EXPECT_EQ(tile.SignIn("contoso\\ALICE"), "password changed: contoso\\ALICE");
    EXPECT_TRUE(tile.Select());
    EXPECT_EQ(tile.Submit(), "signed in: contoso\\ALICE");
    EXPECT_EQ(tile.SignIn(kAlice, "", "Brand-New-9"), kInvalid);  // and only that once
}

TEST_F(ForcedChange, CannotBeTakenOverBeforeTheChange) {
    Tile tile = host.OtherUserTile();
    Begin(tile);
    ExpectTheSecondFactorIsAsked(tile, kBob, kPassword);
}

TEST_F(ForcedChange, CannotBeTakenOverAfterTheChange) {
    Tile tile = host.OtherUserTile();
    Begin(tile);
    ASSERT_EQ(tile.SignIn(kAlice), "password changed: CONTOSO\\alice");
    ExpectTheSecondFactorIsAsked(tile, kBob, kPassword);
}

// In the meantime, somebody has changed the password once more, or demanded another change.
TEST_F(ForcedChange, EndsWhenTheLogonWithTheNewPasswordFails) {
    const Account meantime[] = {{L"CONTOSO", L"alice", L"Changed-Again-3"},
                                {L"CONTOSO", L"alice", L"Brand-New-9", true}};
    for (const Account& account : meantime) {
        machine.accounts.table[0] = {L"CONTOSO", L"alice", Widen(kPassword, CP_UTF8), true};
        Tile tile = host.OtherUserTile();
        Begin(tile);
        ASSERT_EQ(tile.SignIn(kAlice), "password changed: CONTOSO\\alice");
        machine.accounts.table[0] = account;
        EXPECT_TRUE(tile.Select());
        EXPECT_THAT(tile.Submit(), StartsWith("Windows refused"));

        const std::string password = ToUtf8(account.password);
        ExpectTheSecondFactorIsAsked(tile, kAlice, password);
        EXPECT_EQ(tile.SignIn(kAlice, machine.TokenCode(kAlice), password),
                  account.mustChangePassword ? kMustChange : kAliceIn);
    }
}

TEST_F(ForcedChange, DoesNotCoverTheSameNameInAnotherDomain) {
    machine.accounts.table.push_back({L"LAB", L"alice", L"Brand-New-9"});
    Tile tile = host.OtherUserTile();
    Begin(tile);
    ASSERT_EQ(tile.SignIn(kAlice), "password changed: CONTOSO\\alice");
    EXPECT_EQ(tile.SignIn("LAB\\alice", "", "Brand-New-9"), kInvalid);
}

}  // namespace
