// Plays sign-ins through the built DLL and tells what happens. Exits with 1 if one goes otherwise than it should.
// usage: demo [FOLDER]    (saves a picture of each dialog in FOLDER, an absolute Unix path)
#include "rig/logon_host.h"

#include <iostream>

#include "platform/dialog.h"
#include "rig/dialog_driver.h"

using namespace rig;

namespace {

constexpr char kSignedIn[] = "signed in: CONTOSO\\alice";

class Demo {
public:
    explicit Demo(std::string pictureFolder) : _pictureFolder(std::move(pictureFolder)) {
        _machine.registry.Set("AllowOffLineAuth", "0");
        _machine.registry.Set("AllowOfflineFido2", "1");
        _machine.AddKey("usb", "ctap2.1");
        _machine.AddKey("nfc", "ctap2.0");
    }

    bool Run() {
        Passcodes();
        Push();
        Chooser();
        SecurityKeys();
        Offline();
        std::cout << '\n' << _played - _failed << " of " << _played << " sign-ins went as they should.\n";
        return _failed == 0;
    }

private:
    void Passcodes() {
        Play("A passcode from Alice's token", "", _machine.TokenCode(kAlice), kSignedIn);
        Play("A wrong passcode", "", "wrong", "refused: Invalid logon credentials. Please correct and try again.");
    }

    void Push() {
        _machine.outside.Call("server.oath.set_phone", {{"answer", "approve"}, {"after_polls", 1}});
        Act("I am waiting for your approval", "Alice approves on her phone", "push-wait", [](const Dialog&) {});
        Play("An approved push", "pushapp", "", kSignedIn);
    }

    void Chooser() {
        for (const char* method : {"AllowFido2SecurityKey", "AllowPushApp", "AllowPushSMS", "AllowEmail", "AllowSMS"}) {
            _machine.registry.Set(method, "1");
        }
        Act("Select your authentication method", "Alice clicks Send Push", "method-chooser",
            [](const Dialog& dialog) { dialog.Click("Send Push"); });
        Act("I am waiting for your approval", "Alice approves on her phone", "", [](const Dialog&) {});
        Play("A method picked in the chooser", "prompt", "", kSignedIn);
    }

    void SecurityKeys() {
        TouchUsbKey("security-key");
        Play("A USB security key", "securitykey", "", kSignedIn);
        _machine.usb.Unplug("usb");

        _person.Await(
            "", [this, before = _machine.readers.emptyPolls()] { return _machine.readers.emptyPolls() > before; });
        Act("Tap or insert your security key", "Alice taps her key on the reader", "",
            [this](const Dialog&) { _machine.readers.Place("nfc"); });
        Play("An NFC security key", "securitykey", "", kSignedIn);
        _machine.readers.Remove();
    }

    void Offline() {
        _machine.StopServer();
        const std::string code = _machine.outside.Call("server.oath.offline_codes", {{"user", kAlice}}).at(0);
        Play("An offline passcode, with the server stopped", "", code, kSignedIn);
        TouchUsbKey("");
        Play("A security key, with the server stopped", "securitykey", "", kSignedIn);
    }

    void TouchUsbKey(const char* picture) {
        _machine.SetKey("usb", {{"touched", false}});
        _machine.usb.Plug("usb");
        Act("Touch your security key", "Alice touches her key", picture, [this](const Dialog&) {
            _machine.SetKey("usb", {{"touched", true}});
        });
    }

    // What Alice does when a dialog shows `text`.
    void Act(const std::string& text, const std::string& deed, const std::string& picture,
             const DialogDriver::Action& action) {
        if (!picture.empty() && !_pictureFolder.empty()) {
            _person.Await(text).Wait(500).When(text,
                                               [this, picture](const Dialog& dialog) { Photograph(dialog, picture); });
        }
        _person.When(text, [=](const Dialog& dialog) {
            std::cout << "  dialog   " << text << " -> " << deed << '\n';
            action(dialog);
        });
    }

    void Photograph(const Dialog& dialog, const std::string& name) {
        const RECT place = WindowRect(dialog.window);
        const SIZE size = SizeOf(place);
        char area[64];
        std::snprintf(area, sizeof area, "%ldx%ld+%ld+%ld", size.cx, size.cy, place.left, place.top);
        _machine.outside.Call("screenshot", {{"path", _pictureFolder + '/' + name + ".png"}, {"area", area}});
    }

    void Play(const char* title, const char* method, const std::string& passcode, const std::string& expected) {
        std::cout << '\n' << ++_played << ". " << title << '\n';
        _machine.registry.Set("AutoAuthMethod", method);
        Tile tile = _host.OtherUserTile();
        Show(tile);
        std::cout << "  typed    " << kAlice << ", password ********, "
                  << (passcode.empty() ? "no passcode" : "passcode ********") << '\n';

        const std::string outcome = tile.SignIn(kAlice, passcode);
        std::cout << "  outcome  " << outcome << '\n';
        if (outcome != expected || !_person.Finished()) {
            std::cout << "  WRONG    expected " << expected << ", after every dialog\n";
            ++_failed;
        }
    }

    static void Show(const Tile& tile) {
        std::cout << "  tile     " << tile.Text(SFI_LOGIN_TITLE);
        for (const auto& [field, label] : {std::pair{SFI_UU, "Username"},
                                           {SFI_PASSWORD, "Password"},
                                           {SFI_OTP, "Enter Passcode"},
                                           {SFI_SUBMIT, "Submit"}}) {
            if (tile.Shows(field)) std::cout << "  [" << label << ']';
        }
        std::cout << "  " << tile.Text(SFI_LOGON_STATUS) << '\n';
    }

    std::string _pictureFolder;
    LogonHost _host;
    Machine& _machine = _host.machine;
    DialogDriver _person;
    int _played = 0;
    int _failed = 0;
};

}  // namespace

int main(int argc, char** argv) try {
    std::cout << std::unitbuf;
    return Demo(argc > 1 ? argv[1] : "").Run() ? 0 : 1;
} catch (const std::exception& exception) {
    std::cerr << "demo: " << exception.what() << '\n';
    return 1;
}
