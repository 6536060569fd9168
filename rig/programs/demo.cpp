// Plays sign-ins through the built DLL, and tells what sends each where it goes and what happens. Exits with 1 if one
// goes otherwise than it should.
// usage: demo [FOLDER]    (saves a picture of each dialog in FOLDER, an absolute Unix path)
#include "rig/logon_host.h"

#include <iostream>

#include "platform/dialog.h"
#include "platform/text.h"
#include "rig/dialog_driver.h"

using namespace rig;

namespace {

// Must match the text that Tile::SignIn returns to the letter, since Play compares whole strings.
constexpr char kSignedIn[] = "signed in: CONTOSO\\alice";

// Settings that hold for every sign-in here, and what their values mean. "AutoAuthMethod" changes before each.
constexpr struct {
    // The name and value go into the registry; the meaning is only printed.
    const char *name, *value, *meaning;
} kSettings[] = {
    {"AllowOffLineAuth", "0", "offline, a passcode from the list that the last online passcode sign-in brought"},
    {"AllowOfflineFido2", "1", "offline, also a security key that has signed in online"},
};

// What the sign-ins showed, when all went as they should.
constexpr char kShown[] =
    "That was the tile with the server: a passcode, a wrong one refused, a push, the chooser, a USB and an NFC key.\n"
    "And without it: a passcode from the offline list and the USB key, which the DLL checked on its own.\n";

// What the DLL tells its host that each field is called.
PerField<std::string> FieldLabels(LogonHost& host) {
    // Each label is filed under the descriptor's own dwFieldID, not under the loop's index,
    // because Show looks labels up by field id. The descriptor and its label are separate
    // allocations, so each gets an owner that frees it.
    const auto provider = host.OpenProvider(CPUS_LOGON, 0, MakeUserArray({}, CPAO_EMPTY_LOCAL).Get());
    PerField<std::string> labels;
    for (DWORD field = 0; field < SFI_NUM_FIELDS; ++field) {
        UniqueCoTaskMem<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR> descriptor;
        Require(provider->GetFieldDescriptorAt(field, descriptor.put()), "GetFieldDescriptorAt");
        const UniqueCoString label(descriptor->pszLabel);
        labels.at(descriptor->dwFieldID) = ToUtf8(label.get());
    }
    return labels;
}

// The sign-ins are one story on one machine, and later ones need what earlier ones left: the
// offline passcode comes from the list of sign-in 1, the offline key from sign-in 5. Each scenario
// first lines up the expected dialogs with Act, then calls Play, which signs in and checks that
// they all came. Keep that order when adding one.
class Demo {
public:
    // FieldLabels needs a working host, so _labels is declared, and thus initialised, after _host.
    explicit Demo(std::string pictureFolder) : _pictureFolder(std::move(pictureFolder)), _labels(FieldLabels(_host)) {
        for (const auto& setting : kSettings) _machine.registry.Set(setting.name, setting.value);
        _machine.AddKey("usb", "ctap2.1");
        _machine.AddKey("nfc", "ctap2.0");
    }

    bool Run() {
        std::cout << "Alice signs in on the other-user tile, where a name is typed: Windows calls it \"Other user\".\n"
                     "Her account is in CONTOSO, the domain of the stand-ins that play Windows here.\n"
                     "She has a token, a phone, a USB key and an NFC key.\n";
        for (const auto& [name, value, meaning] : kSettings) {
            std::cout << '"' << name << "\" is " << value << ": " << meaning << ".\n";
        }
        std::cout << "\"AutoAuthMethod\" changes before each sign-in.\n";
        Passcodes();
        Push();
        Chooser();
        SecurityKeys();
        Offline();
        // With 8 played and 1 failed this prints "7 of 8".
        std::cout << '\n' << _played - _failed << " of " << _played << " sign-ins went as they should.\n";
        if (_failed == 0) std::cout << kShown;
        return _failed == 0;
    }

private:
    void Passcodes() {
        Play("A passcode from Alice's token", "", _machine.TokenCode(kAlice), kSignedIn,
             ", which the server checks; with \"AllowOffLineAuth\" at 0 its yes also brings offline passcodes");
        // A refusal counts as success here, provided that its message is exactly this one.
        Play("A wrong passcode", "", "wrong", "refused: Invalid logon credentials. Please correct and try again.",
             ", \"wrong\", which the server checks: this sign-in is meant to be refused");
    }

    void Push() {
        // Set once for both pushes: Chooser relies on this answer too.
        _machine.outside.Call("server.oath.set_phone", {{"answer", "approve"}, {"after_polls", 1}});
        // The action is empty because the approval comes from the phone set up above; the step
        // logs the dialog and makes its appearance a condition of success.
        Act("I am waiting for your approval", "Alice approves on her phone", "push-wait", [](const Dialog&) {});
        Play("An approved push", "pushapp", "", kSignedIn, ": a push to Alice's phone");
    }

    void Chooser() {
        // Nothing switches these off again, so they stay on for the later sign-ins.
        for (const char* method : {"AllowFido2SecurityKey", "AllowPushApp", "AllowPushSMS", "AllowEmail", "AllowSMS"}) {
            _machine.registry.Set(method, "1");
        }
        Act("Select your authentication method", "Alice clicks Send Push", "method-chooser",
            [](const Dialog& dialog) { dialog.Click("Send Push"); });
        // The click on Send Push leads to this second dialog. It has no picture name, as Push has
        // already photographed it.
        Act("I am waiting for your approval", "Alice approves on her phone", "", [](const Dialog&) {});
        Play("A method picked in the chooser", "prompt", "", kSignedIn,
             ": a chooser of the methods that are switched on");
    }

    void SecurityKeys() {
        TouchUsbKey("security-key");
        Play("A USB security key", "securitykey", "", kSignedIn,
             ": the USB key that is plugged in signs, and the server checks it");
        // With no key on USB, the next sign-in has to turn to the reader.
        _machine.usb.Unplug("usb");

        // The count is captured now, before the sign-in starts, and the step waits until it has
        // grown. If it stands at 3, the wait ends at 4, so the key arrives after the reader has
        // been polled in vain at least once.
        _person.Await(
            "", [this, before = _machine.readers.emptyPolls()] { return _machine.readers.emptyPolls() > before; });
        Act("Tap or insert your security key", "Alice taps her key on the reader", "",
            [this](const Dialog&) { _machine.readers.Place("nfc"); });
        Play("An NFC security key", "securitykey", "", kSignedIn,
             ": no key is plugged in, so the dialog waits for one on the reader");
        // Takes the NFC key away, so the offline sign-in with a key can only meet the USB one.
        _machine.readers.Remove();
    }

    void Offline() {
        // Nothing starts the server again, so both sign-ins below run without it. Calls through
        // `outside` still get answers, which is how the code below is fetched.
        _machine.StopServer();
        const std::string code = _machine.outside.Call("server.oath.offline_codes", {{"user", kAlice}}).at(0);
        Play("An offline passcode, with the server stopped", "", code, kSignedIn,
             ", with the server stopped and \"AllowOffLineAuth\" at 0: the first of the list that sign-in 1 brought");
        TouchUsbKey("");
        Play("A security key, with the server stopped", "securitykey", "", kSignedIn,
             ": with the server stopped and \"AllowOfflineFido2\" at 1, checked here against the key that sign-in 5 "
             "stored");
    }

    // The touch is cleared before the key is plugged in, so the sign-in has to wait for it, and is
    // given once the dialog is up. Clearing matters most on the second use, since the first leaves
    // "touched" at true.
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
        // The picture is a step of its own ahead of the deed, because the deed may close the
        // dialog. The pause between lets the window finish drawing.
        if (!picture.empty() && !_pictureFolder.empty()) {
            _person.Await(text).Wait(500).When(text,
                                               [this, picture](const Dialog& dialog) { Photograph(dialog, picture); });
        }
        // Captures copies, since this runs during a later sign-in, when the strings passed to Act
        // may be gone.
        _person.When(text, [=](const Dialog& dialog) {
            std::cout << "  dialog   " << text << " -> " << deed << '\n';
            action(dialog);
        });
    }

    void Photograph(const Dialog& dialog, const std::string& name) {
        const RECT place = WindowRect(dialog.window);
        const SIZE size = SizeOf(place);
        char area[64];
        // The form is width, height, left, top: a window of 400 by 200 at 30, 40 gives
        // "400x200+30+40".
        std::snprintf(area, sizeof area, "%ldx%ld+%ld+%ld", size.cx, size.cy, place.left, place.top);
        // The outside process writes the file, hence the Unix path and the forward slash.
        _machine.outside.Call("screenshot", {{"path", _pictureFolder + '/' + name + ".png"}, {"area", area}});
    }

    // `road` goes on from what is typed, or from the method that "AutoAuthMethod" names when no passcode is.
    void Play(const char* title, const char* method, const std::string& passcode, const std::string& expected,
              const std::string& road) {
        // The texts in Offline refer to sign-ins 1 and 5 by this number, so they must change if
        // sign-ins are added or reordered before them.
        std::cout << '\n' << ++_played << ". " << title << '\n';
        _machine.registry.Set("AutoAuthMethod", method);
        std::cout << "  why      "
                  << (passcode.empty() ? "no passcode, and \"AutoAuthMethod\" is \"" + std::string(method) + '"'
                                       : std::string("a passcode"))
                  << road << '\n';
        // The tile lives for one sign-in: its destructor deselects it and unadvises when Play
        // returns.
        Tile tile = _host.OtherUserTile();
        Show(tile);
        std::cout << "  typed    " << kAlice << ", password ********, "
                  << (passcode.empty() ? "no passcode" : "passcode ********") << '\n';

        const std::string outcome = tile.SignIn(kAlice, passcode);
        std::cout << "  outcome  " << outcome << '\n';
        // The right outcome is not enough: a dialog that was expected and never came also makes
        // the sign-in wrong.
        if (outcome != expected || !_person.Finished()) {
            std::cout << "  WRONG    expected " << expected << ", after every dialog\n";
            ++_failed;
        }
    }

    void Show(const Tile& tile) const {
        std::cout << "  tile     " << tile.Text(SFI_LOGIN_TITLE);
        // Prints just the fields that the selected tile displays, under the labels that the DLL
        // gave.
        for (const FieldId field : {SFI_UU, SFI_PASSWORD, SFI_OTP, SFI_SUBMIT}) {
            if (tile.Shows(field)) std::cout << "  [" << _labels[field] << ']';
        }
        std::cout << "  " << tile.Text(SFI_LOGON_STATUS) << '\n';
    }

    std::string _pictureFolder;
    LogonHost _host;
    // Refers into _host, so it has to be declared after it.
    Machine& _machine = _host.machine;
    DialogDriver _person;
    PerField<std::string> _labels;
    int _played = 0;
    int _failed = 0;
};

}  // namespace

// The try block spans the whole function, so a failure while Demo is being built is reported as
// well, and ends in the same exit code as a failed sign-in.
int main(int argc, char** argv) try {
    // Flushes after each output, so the last step is visible even if a sign-in hangs or crashes.
    std::cout << std::unitbuf;
    return Demo(argc > 1 ? argv[1] : "").Run() ? 0 : 1;
} catch (const std::exception& exception) {
    std::cerr << "demo: " << exception.what() << '\n';
    return 1;
}
