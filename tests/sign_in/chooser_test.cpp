// The method chooser.
#include "tests/sign_in/fixture.h"

#include "platform/dialog.h"

namespace {

constexpr char kChoosing[] = "Select your authentication method. ";
constexpr char kSent[] = "refused: Passcode (OTP) sent.";

// The captions must match the dialog's buttons to the letter, including the space that ends "SMS
// Me ".
const Settings kButtonOfSetting = {
    {"AllowFido2SecurityKey", "Security Key"},
    {"AllowPushApp", "Send Push"},
    {"AllowPushSMS", "SMS Me "},
    {"AllowPushVoice", "Ask Me"},
    {"AllowEmail", "Send Email"},
    {"AllowSMS", "Send SMS"},
    {"AllowCall", "Call Me"},
};

class Chooser : public DllTest {
protected:
    Chooser() {
        // Prompt brings up the chooser during a sign-in, and with every method on, a test can
        // click whichever button it needs.
        registry.Set("AutoAuthMethod", "Prompt");
        SetEveryMethod("1");
    }

    void SetEveryMethod(const char* value) {
        for (const auto& [setting, button] : kButtonOfSetting) registry.Set(setting, value);
    }

    std::string Choose(const std::string& button, const std::string& user = kAlice) {
        // The click is arranged first because the dialog opens while SignIn is still running.
        person.Click(kChoosing, button);
        return SignIn(user);
    }
};

TEST_F(Chooser, EachSettingEnablesItsButtonAndNoOther) {
    Settings cases = kButtonOfSetting;
    // These two settings have no button in the chooser, so turning on either one alone must leave
    // all the buttons disabled.
    cases.insert({{"AllowPushAppSMS", ""}, {"AllowFido2Passwordless", ""}});
    for (const auto& [setting, expected] : cases) {
        SetEveryMethod("0");
        registry.Set(setting, "1");
        std::string enabled;
        person.When(kChoosing, [&](const Dialog& dialog) {
            for (const auto& [name, caption] : kButtonOfSetting) {
                // The captions of all enabled buttons are joined, so a second enabled button would
                // make the text differ from the one expected caption.
                if (IsWindowEnabled(dialog.Button(caption))) enabled += caption;
            }
            dialog.Click("Cancel");
        });
        EXPECT_EQ(SignIn(), "refused: ");
        EXPECT_EQ(enabled, expected) << setting;
    }
}

TEST_F(Chooser, APasscodeIsSentAndThenTyped) {
    machine.AddUser("José");
    for (const auto& [button, delivery] : Settings{{"Send SMS", "0"}, {"Send Email", "1"}, {"Call Me", "2"}}) {
        // The same tile serves both steps: the first submit sends the passcode and is refused with
        // a notice, and the second submits the code that was typed into it.
        Tile tile = host.OtherUserTile();
        person.Click(kChoosing, button);
        EXPECT_EQ(tile.SignIn("José"), kSent);
        EXPECT_EQ(RequestFor("send_oath_otp"), (Json{{"username", "José"}, {"deliveryMethod", delivery}}));
        tile.Type(SFI_OTP, machine.outside.Call("server.oath.delivered_code", {{"user", "José"}}));
        EXPECT_EQ(tile.Submit(), "signed in: CONTOSO\\José");
    }
}

TEST_F(Chooser, APushIsSentAndThenAwaited) {
    // These delivery numbers are not those of a passcode: 2 is the app push here but a call there,
    // while 0 is SMS in both.
    for (const auto& [button, delivery] : Settings{{"SMS Me ", "0"}, {"Send Push", "2"}, {"Ask Me", "4"}}) {
        EXPECT_EQ(Choose(button), kAliceIn);
        EXPECT_EQ(RequestFor("send_push_message")["deliveryMethod"], delivery);
    }
    SetPhone("deny");
    EXPECT_EQ(Choose("Send Push"), "refused: Denied (9112)");
}

TEST_F(Chooser, ASecurityKeyDecidesAtOnce) {
    EXPECT_EQ(Choose("Security Key"), "refused: No registered security keys available.");
    machine.AddKey("key", "ctap2.1");
    machine.usb.Plug("key");
    EXPECT_EQ(Choose("Security Key"), kAliceIn);
    // A failure that comes with an empty message is still a refusal, shown without a text.
    machine.AnswerNext("result", R"({"status":"failed","errorMessage":""})");
    EXPECT_EQ(Choose("Security Key"), "refused: ");
}

TEST_F(Chooser, AFailedSendShowsItsReason) {
    machine.AnswerNext("send_oath_otp", R"({"errorCode":7,"errorMessage":"Numéro inconnu 漢"})");
    EXPECT_EQ(Choose("Send SMS"), "refused: Numéro inconnu 漢");
    // A reply without an error code does not count as sent, and as it has no message either, the
    // refusal is empty.
    machine.AnswerNext("send_oath_otp", "{}");
    EXPECT_EQ(Choose("Send SMS"), "refused: ");
    machine.Misbehave("send_push_message", {{"status", 503}});
    EXPECT_EQ(Choose("Send Push"), "refused: HTTP Status Code: 503");
    SpoilUtf8Of(L"alice");
    EXPECT_EQ(Choose("Send SMS"), "refused: The second factor could not be checked. Please try again.");
}

TEST_F(Chooser, OnlyAnEnabledMethodButtonChooses) {
    registry.Set("AllowSMS", "0");
    person.When(kChoosing, [](const Dialog& dialog) {
        const RECT place = WindowRect(dialog.window);
        // Two thirds of the free height lie above the dialog, and the division rounds down before
        // the doubling: a height of 200 leaves 500, a third is 166, and the top is 332.
        EXPECT_EQ(place.top, 2 * ((700 - SizeOf(place).cy) / 3));
        // Posted commands reach the dialog even for a disabled button, so the dialog itself has to
        // ignore both this one and the next.
        dialog.PostCommand(IDOK);
        dialog.PostCommand(GetDlgCtrlID(dialog.Button("Send SMS")));
    });
    // Finding the dialog again after the wait shows that neither command closed it; closing the
    // window then ends the sign-in as Cancel does.
    person.Wait(200).When(kChoosing, [](const Dialog& dialog) { PostMessageW(dialog.window, WM_CLOSE, 0, 0); });
    EXPECT_EQ(SignIn(), "refused: ");
    EXPECT_THAT(machine.TakeCommands(), Not(Contains("send_oath_otp")));
}

}  // namespace
