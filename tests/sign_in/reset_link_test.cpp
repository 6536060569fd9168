// The bridge to a password-reset provider.
#include "tests/sign_in/fixture.h"

#include "rig/reset_provider.h"

namespace {

using ResetLink = DllTest;

TEST_F(ResetLink, IsShownForwardedAndReleased) {
    ResetProvider reset;
    reset.lastLabel = L"adaxesRESETpassword";
    {
        Tile tile = host.OtherUserTile(CPUS_UNLOCK_WORKSTATION);
        EXPECT_TRUE(tile.Shows(SFI_PASSSWORD_RESET_LINK));
        EXPECT_EQ(tile.Text(SFI_PASSSWORD_RESET_LINK), "Reset Password");

        reset.failingCall = "CommandLinkClicked";
        EXPECT_EQ(tile.credential->CommandLinkClicked(SFI_PASSSWORD_RESET_LINK), S_OK);
        EXPECT_THAT(reset.clicks, ElementsAre(1));
        EXPECT_EQ(reset.parentWindow, host.window());
        EXPECT_EQ(tile.Text(SFI_LOGIN_TITLE), "Sign in to: CONTOSO");
        EXPECT_EQ(reset.liveObjects, 2);
    }
    EXPECT_EQ(reset.liveObjects, 0);
}

TEST_F(ResetLink, AProviderThatFailsOnlyHidesIt) {
    const std::function<void(ResetProvider&)> flaws[] = {
        [](auto& reset) { reset.failingCall = "SetUsageScenario"; },
        [](auto& reset) { reset.failingCall = "GetFieldDescriptorCount"; },
        [](auto& reset) { reset.fieldCount = 0; },
        [](auto& reset) { reset.failingCall = "GetFieldDescriptorAt"; },
        [](auto& reset) { reset.emptyCall = "GetFieldDescriptorAt"; },
        [](auto& reset) { reset.lastLabel = L"Something else"; },
        [](auto& reset) { reset.lastLabel = nullptr; },
        [](auto& reset) { reset.failingCall = "GetCredentialCount"; },
        [](auto& reset) { reset.failingCall = "GetCredentialAt"; },
        [](auto& reset) { reset.emptyCall = "GetCredentialAt"; },
    };
    for (const auto& flaw : flaws) {
        SCOPED_TRACE(&flaw - flaws);
        ResetProvider reset;
        flaw(reset);
        Tile tile = host.OtherUserTile();
        EXPECT_FALSE(tile.Shows(SFI_PASSSWORD_RESET_LINK));
        EXPECT_EQ(tile.credential->CommandLinkClicked(SFI_PASSSWORD_RESET_LINK), S_OK);
        EXPECT_EQ(reset.liveObjects, 0);
    }
}

TEST_F(ResetLink, AFailedWiringIsTriedAgainAtTheNextSelection) {
    ResetProvider reset;
    reset.failingCall = "Advise";
    Tile tile = host.OtherUserTile();
    EXPECT_FALSE(tile.Shows(SFI_PASSSWORD_RESET_LINK));

    reset.failingCall.clear();
    tile.screen->window = nullptr;
    tile.Select();
    EXPECT_FALSE(tile.Shows(SFI_PASSSWORD_RESET_LINK));

    tile.screen->window = host.window();
    tile.Select();
    EXPECT_TRUE(tile.Shows(SFI_PASSSWORD_RESET_LINK));
}

}  // namespace
