// What a tile shows, and how it answers the host's plain questions.
#include "tests/sign_in/fixture.h"

namespace {

using TileSurface = DllTest;

std::vector<FieldId> Shown(const Tile& tile) {
    std::vector<FieldId> fields;
    for (DWORD id = 0; id < SFI_NUM_FIELDS; ++id) {
        if (tile.Shows(FieldId{id})) fields.push_back(FieldId{id});
    }
    return fields;
}

TEST_F(TileSurface, EachKindOfTileHasItsLayout) {
    const Tile other = host.OtherUserTile();
    EXPECT_THAT(Shown(other),
                ElementsAre(SFI_IMAGE, SFI_LOGIN_TITLE, SFI_UU, SFI_PASSWORD, SFI_OTP, SFI_SUBMIT, SFI_LOGON_STATUS));
    EXPECT_EQ(other.screen->fields[SFI_UU].interactiveState, CPFIS_FOCUSED);
    EXPECT_EQ(other.screen->submitButtonAfter, SFI_OTP);

    const Tile known = host.UserTile(kAlice, CPUS_UNLOCK_WORKSTATION);
    EXPECT_THAT(Shown(known), ElementsAre(SFI_IMAGE, SFI_PASSWORD, SFI_OTP, SFI_SUBMIT, SFI_LOGON_STATUS));
    EXPECT_EQ(known.screen->fields[SFI_PASSWORD].interactiveState, CPFIS_FOCUSED);

    const Tile change = host.UserTile(kAlice, CPUS_CHANGE_PASSWORD);
    EXPECT_THAT(Shown(change), ElementsAre(SFI_IMAGE, SFI_UU, SFI_PASSWORD, SFI_NEW_PASSWORD, SFI_CONFIRM_PASSWORD,
                                           SFI_SUBMIT, SFI_LOGON_STATUS));
    EXPECT_EQ(change.screen->submitButtonAfter, SFI_CONFIRM_PASSWORD);
    EXPECT_EQ(host.UserTile(kAlice, CPUS_CREDUI).Text(SFI_UU), "CONTOSO\\alice");

    registry.Set("SFAFallbackOption", "1");
    DWORD adjacentTo = 0;
    EXPECT_EQ(host.OtherUserTile().credential->GetSubmitButtonValue(SFI_SUBMIT, &adjacentTo), S_OK);
    EXPECT_EQ(adjacentTo, SFI_PASSWORD);

    registry.Set("AllowOtp", "0");
    const Tile withoutPasscodes = host.OtherUserTile();
    EXPECT_FALSE(withoutPasscodes.Shows(SFI_OTP));
    EXPECT_EQ(withoutPasscodes.screen->submitButtonAfter, SFI_PASSWORD);
}

TEST_F(TileSurface, TheTitleNamesTheDomainOfABareName) {
    const Settings titles = {
        {"", "CONTOSO"}, {"CORP", "CORP"}, {".", "WORKSTATION1"}, {std::string(64, 'D'), "CONTOSO"}};
    for (const auto& [setting, domain] : titles) {
        registry.Set("DefaultDomain", setting);
        EXPECT_EQ(host.OtherUserTile().Text(SFI_LOGIN_TITLE), "Sign in to: " + domain);
    }
    registry.Set("DefaultDomain", "CORP");
    machine.accounts.joinedDomain.clear();
    machine.StopServer();
    EXPECT_EQ(host.OtherUserTile().Text(SFI_LOGIN_TITLE), "Sign in to: WORKGROUP (Offline)");
}

TEST_F(TileSurface, TheStatusLineTellsWhatWorksOffline) {
    Tile tile = host.OtherUserTile();
    EXPECT_EQ(tile.Text(SFI_LOGON_STATUS), "Server: Online");
    machine.StopServer();
    registry.SetCache("OfflineCache", "x");
    registry.SetCache("Fido2OfflineCredentials", "x");

    const std::string cases[][3] = {
        {"0", "1", "Offline: Security key or passcode"}, {"2", "1", "Offline: Security key"},
        {"0", "0", "Offline: Passcode required"},        {"2", "0", "Offline: Single-factor access"},
        {"1", "0", "Offline: No access available"},
    };
    for (const auto& [option, keys, status] : cases) {
        Configure(machine, {{"AllowOffLineAuth", option}, {"AllowOfflineFido2", keys}});
        EXPECT_EQ(tile.Submit(), "refused: Password required");
        EXPECT_EQ(tile.Text(SFI_LOGON_STATUS), status);
    }
}

TEST_F(TileSurface, WithoutAServerAddressTheServerCannotBeReached) {
    registry.Remove("AuthServerURL");
    Tile tile = host.OtherUserTile();
    EXPECT_EQ(tile.Text(SFI_LOGON_STATUS), "Offline: No access available");
    EXPECT_EQ(tile.SignIn(kAlice, "123456"), "refused: Policy does not permit offline access.");
    Configure(machine, {{"AllowOffLineAuth", "2"}});
    EXPECT_EQ(tile.SignIn(kAlice), "refused: Policy does not require a second factor authentication at this time");
    EXPECT_EQ(tile.SignIn(kAlice), kAliceIn);
    EXPECT_THAT(machine.TakeCommands(), IsEmpty());
}

TEST_F(TileSurface, RefusesFieldsThatItDoesNotHave) {
    const Tile tile = host.OtherUserTile();
    ICredentialProviderCredential& credential = *tile.credential.Get();
    UniqueCoString text;
    for (const DWORD field : {20UL, 0xFFFFFFFFUL}) {
        Screen::Field state{};
        DWORD number = 0;
        HBITMAP bitmap = nullptr;
        for (const HRESULT hr :
             {credential.GetFieldState(field, &state.state, &state.interactiveState),
              credential.GetStringValue(field, text.put()), credential.GetBitmapValue(field, &bitmap),
              credential.GetSubmitButtonValue(field, &number), credential.SetStringValue(field, L"x"),
              credential.SetCheckboxValue(field, TRUE), credential.CommandLinkClicked(field)}) {
            EXPECT_EQ(hr, E_INVALIDARG);
        }
    }
    EXPECT_EQ(credential.SetStringValue(SFI_SUBMIT, L"x"), E_INVALIDARG);
    EXPECT_EQ(credential.CommandLinkClicked(SFI_SEND_EMAIL_LINK), E_INVALIDARG);
    EXPECT_TRUE(FAILED(credential.GetStringValue(SFI_DISPLAY_NAME, text.put())));

    EXPECT_EQ(credential.SetStringValue(SFI_LOGON_STATUS, L"x"), S_OK);
    ASSERT_EQ(credential.GetStringValue(SFI_LOGON_STATUS, text.put()), S_OK);
    EXPECT_STREQ(text.get(), L"Server: Online");
}

TEST_F(TileSurface, HasItsPictureAndItsFieldOptions) {
    const Tile tile = host.OtherUserTile();
    UniqueHandle<HBITMAP, DeleteObject> picture;
    ASSERT_EQ(tile.credential->GetBitmapValue(SFI_IMAGE, picture.put()), S_OK);
    BITMAP bitmap{};
    GetObjectW(picture.get(), sizeof bitmap, &bitmap);
    EXPECT_TRUE(bitmap.bmWidth == 255 && bitmap.bmHeight == 205);

    ComPtr<ICredentialProviderCredentialWithFieldOptions> withOptions;
    ASSERT_EQ(tile.credential.As(&withOptions), S_OK);
    std::string options;
    for (DWORD field = 0; field <= SFI_NUM_FIELDS; ++field) {
        auto option = CPCFO_IS_EMAIL_ADDRESS;
        EXPECT_EQ(withOptions->GetFieldOptions(field, &option), S_OK);
        options += std::to_string(option);
    }
    EXPECT_EQ(options, "400010110000000000000");
}

TEST_F(TileSurface, ForgetsThePasswordWhenItIsDeselected) {
    Tile tile = host.UserTile(kAlice);
    tile.Type(SFI_PASSWORD, kPassword);
    EXPECT_EQ(tile.credential->SetDeselected(), S_OK);
    EXPECT_EQ(tile.Text(SFI_PASSWORD), "");
    EXPECT_EQ(tile.Submit(), "refused: Password required");
}

TEST_F(TileSurface, ExplainsWindowsVerdicts) {
    const std::tuple<ULONG, ULONG, std::string, int> cases[] = {
        {0xC000006D, 0, "Incorrect password or username.", CPSI_ERROR},
        {0xC000006E, 0xC0000072, "The account is disabled.", CPSI_WARNING},
        {0xC0000224, 0, "The user's password must be changed before logging on the first time.", CPSI_ERROR},
        {0xC000006E, 0xC0000071, "The password has expired and must be changed.", CPSI_ERROR},
        {0xC0000071, 0, "", CPSI_NONE},
    };
    for (const auto& [status, substatus, expectedText, expectedIcon] : cases) {
        Tile tile = host.UserTile(kAlice);
        tile.Type(SFI_PASSWORD, kPassword);
        UniqueCoString text;
        auto icon = CPSI_SUCCESS;
        EXPECT_EQ(tile.credential->ReportResult(status, substatus, text.put(), &icon), S_OK);
        EXPECT_EQ(ToUtf8(ViewOf(text.get())), expectedText);
        EXPECT_EQ(icon, expectedIcon);
        EXPECT_EQ(tile.Text(SFI_PASSWORD), "");

        tile.Select();
        EXPECT_EQ(tile.Shows(SFI_NEW_PASSWORD), status != 0xC000006D && substatus != 0xC0000072) << std::hex << status;
    }
}

}  // namespace
