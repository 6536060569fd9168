// Everything that the module under test finds around it: a configured, domain-joined machine, and its MFA server.
#pragma once

#include "rig/outside.h"

#include <filesystem>

#include "rig/accounts.h"
#include "rig/card_readers.h"
#include "rig/event_log.h"
#include "rig/private_registry.h"
#include "rig/usb_bus.h"

namespace rig {

// Both are accounts of the domain CONTOSO with this password, and users of the server with one active token.
inline constexpr char kAlice[] = "alice";
inline constexpr char kBob[] = "bob";
inline constexpr char kPassword[] = "Correct-Horse-7";

class Machine {
    const std::wstring _name;

public:
    explicit Machine(HMODULE module);
    ~Machine();

    // `options` are those of MfaServer.start; the server keeps its port, and all that it knows.
    void StartServer(const Json& options = Json::object());
    void StopServer() { outside.Call("server.stop"); }

    // Spoils the next request for `command`. `mischief` holds the arguments of Exchange.misbehave.
    void Misbehave(const std::string& command, Json mischief);
    void AnswerNext(const std::string& command, const std::string& body) { Misbehave(command, {{"body", body}}); }

    // What the server has received since the last call.
    Json TakeRequests() { return outside.Call("server.take_requests"); }
    std::vector<std::string> TakeCommands();

    void AddUser(const std::string& user);
    std::string TokenCode(const std::string& user) { return outside.Call("server.oath.token_code", {{"user", user}}); }

    // Makes a key and registers a credential of it for Alice. `credential` holds the options of FidoApi.register.
    void AddKey(const std::string& key, const std::string& protocol, Json credential = Json::object());
    void SetKey(const std::string& key, Json behaviour);

    // Plays the program that records a user's last full sign-in.
    void WriteSessionFile(const std::string& user, int64_t lastLogin);

    std::string ReadTraceLog() const;
    static std::string ReadTextFile(const std::filesystem::path& path);

    const std::filesystem::path folder;  // the common application-data folder, which holds the trace log too
    Outside outside;
    PrivateRegistry registry;
    Accounts accounts;
    EventLog events;
    CardReaders readers;
    UsbBus usb;
    std::string apiKey;
    int serverPort = 0;

private:
    ImportOverrides _overrides;
};

}  // namespace rig
