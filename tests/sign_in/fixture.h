// What the tests of the built DLL share.
#pragma once

#include "tests/support.h"

#include "platform/text.h"
#include "rig/dialog_driver.h"
#include "rig/logon_host.h"

inline const std::string kAliceIn = "signed in: CONTOSO\\alice";
inline const std::string kInvalid = "refused: Invalid logon credentials. Please correct and try again.";
inline const std::string kNoOfflineAccess =
    "refused: Unable to reach the server.\nOffline authentication is not available.";
inline const std::string kNeedsOfflineCode =
    "refused: Unable to reach the server.\nOffline authentication code is required.";

// Replies that read as the error code 0 without saying so.
inline const std::vector<std::string> kNonAnswers = {"{}", "null", R"({"errorCode":"9003"})",
                                                     R"({"errorCode":4294967296})"};

// Every test ends with all of its dialog steps done, and with nothing left that would keep the DLL loaded.
class DllTest : public testing::Test {
protected:
    void TearDown() override {
        faults.RestoreAll();  // a stand-in may refer to the test's variables, which are gone
        EXPECT_TRUE(person.Finished());
        EXPECT_TRUE(host.CanUnload());
    }

    // On a new other-user tile.
    std::string SignIn(const std::string& user = kAlice, const std::string& passcode = "") {
        return host.OtherUserTile().SignIn(user, passcode);
    }

    void SetPhone(const char* answer, int afterPolls = 0) {
        machine.outside.Call("server.oath.set_phone", {{"answer", answer}, {"after_polls", afterPolls}});
    }

    // The body of the first request for `command` since the last look, without the API credential.
    Json RequestFor(const std::string& command) {
        for (const Json& request : machine.TakeRequests()) {
            if (request["command"] != command) continue;
            Json body = Json::parse(request["body"].get<std::string>());
            for (const char* member : {"type", "vnAccountLoginName", "vnAccountLoginKey"}) body.erase(member);
            return body;
        }
        return nullptr;
    }

    // From now on, the DLL's conversion of `text` gives bytes that are not UTF-8, so that building a request throws.
    void SpoilUtf8Of(const std::wstring& text) {
        OVERRIDE_IMPORT(
            faults, WideCharToMultiByte,
            [text](auto real, UINT page, DWORD flags, LPCWSTR wide, int count, LPSTR narrow, auto... rest) {
                const int length = real(page, flags, wide, count, narrow, rest...);
                if (page == CP_UTF8 && narrow != nullptr && count > 0 && std::wstring_view(wide, count) == text) {
                    narrow[0] = '\xFF';
                }
                return length;
            });
    }

    LogonHost host;
    Machine& machine = host.machine;
    PrivateRegistry& registry = machine.registry;
    ImportOverrides faults{host.dll()};
    DialogDriver person;
};
