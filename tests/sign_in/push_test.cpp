// The automatic push, and the wait for its approval.
#include "tests/sign_in/fixture.h"

#include "platform/dialog.h"

namespace {

constexpr char kWaiting[] = "I am waiting for your approval.....";

class Push : public DllTest {
protected:
    Push() { registry.Set("AutoAuthMethod", "pushapp"); }
};

TEST_F(Push, EachWordSendsItsKind) {
    Configure(machine, {{"PushReason", "Café"}, {"PushRelyingPartyUrl", "https://contoso.example"}});
    for (const auto& [word, delivery] : Settings{{"PushSMS", "0"}, {"PUSHAPP", "2"}, {"pushvoice", "4"}}) {
        registry.Set("AutoAuthMethod", word);
        EXPECT_EQ(SignIn("CONTOSO\\alice"), kAliceIn);
        EXPECT_EQ(RequestFor("send_push_message"), (Json{{"username", kAlice},
                                                         {"authnAccount", kAlice},
                                                         {"appName", "Windows"},
                                                         {"authnReason", "Café"},
                                                         {"rp", "https://contoso.example"},
                                                         {"deliveryMethod", delivery}}));
    }
}

TEST_F(Push, WaitsOverTheLogonWindowWhileThePhoneIsSilent) {
    SetPhone("approve", 2);
    person.When(kWaiting, [](const Dialog& dialog) {
        const RECT place = WindowRect(dialog.window);
        EXPECT_EQ(place.left, (1000 - SizeOf(place).cx) / 2);
        EXPECT_EQ(place.top, 3 * ((700 - SizeOf(place).cy) / 5));
    });
    EXPECT_EQ(host.UserTile(kAlice).SignIn(kAlice), kAliceIn);
    EXPECT_EQ(std::ranges::count(machine.TakeCommands(), "validate_oath_otp"), 3);
}

TEST_F(Push, EveryOtherAnswerRefuses) {
    SetPhone("deny");
    EXPECT_EQ(SignIn(), "refused: Denied (9112)");
    SetPhone("expire");
    EXPECT_EQ(SignIn(), "refused: Push request expired or was canceled. You can retry if you like.");

    SetPhone("approve");
    machine.Misbehave("validate_oath_otp", {{"how", "hang_up"}});
    EXPECT_EQ(SignIn(), "refused: VN Error: Server not reachable.");
    for (const std::string& reply : kNonAnswers) {
        machine.AnswerNext("validate_oath_otp", reply);
        EXPECT_EQ(SignIn(), "refused:  (0)") << reply;
    }
}

TEST_F(Push, OnlyTheServerApproves) {
    SetPhone("deny", 1);
    person.When(kWaiting, [](const Dialog& dialog) { dialog.PostCommand(IDOK); });
    EXPECT_EQ(SignIn(), "refused: Denied (9112)");

    SetPhone("ignore");
    person.When(kWaiting, [](const Dialog& dialog) {
        EndDialog(dialog.window, IDOK);
        dialog.PostCommand(0);
    });
    EXPECT_EQ(SignIn(), "refused: ");
}

TEST_F(Push, ACancelledPushCannotBeUsedLater) {
    SetPhone("ignore");
    person.Click(kWaiting, "Cancel");
    Tile tile = host.OtherUserTile();
    EXPECT_EQ(tile.SignIn(kAlice), "refused: ");
    SetPhone("approve");
    EXPECT_EQ(tile.SignIn(kAlice, "wrong"), kInvalid);
}

TEST_F(Push, AFailedSendIsToldInAMessageBox) {
    registry.Set("AutoAuthMethod", "pushvoice");
    for (const char* reply : {R"({"errorCode":1,"authnUserReqId":"id"})", R"({"authnUserReqId":"id"})"}) {
        machine.AnswerNext("send_push_message", reply);
        person.When("VeltraneID Verification Failed", [](const Dialog& box) {
            EXPECT_TRUE(box.Find("Push Voice Failed-VN Error: "));
            box.Click("OK");
        });
        EXPECT_EQ(SignIn(), "refused: ");
    }
    EXPECT_THAT(machine.TakeCommands(), Not(Contains("validate_oath_otp")));
}

TEST_F(Push, WhatTheHostDoesDuringTheWaitChangesNoCredential) {
    Tile tile = host.OtherUserTile();
    person.When(kWaiting, [&](const Dialog&) {
        tile.Type(SFI_UU, kBob);
        tile.credential->SetDeselected();
        tile.credential->UnAdvise();
    });
    EXPECT_EQ(tile.SignIn(kAlice), kAliceIn);
}

}  // namespace
