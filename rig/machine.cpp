#include "rig/machine.h"

#include <shlobj.h>

#include <fstream>

#include "client/build_settings.h"
#include "platform/text.h"

namespace rig {

Machine::Machine(HMODULE module)
    : _name(L"VeltraneIdRig-" + std::to_wstring(GetCurrentProcessId()) + L'-' + std::to_wstring(GetTickCount64())),
      folder(std::filesystem::temp_directory_path() / _name),
      registry(module, _name),
      accounts(module),
      events(module),
      readers(module, outside),
      usb(module, outside),
      _overrides(module) {
    std::filesystem::create_directories(folder / "VeltraneID" / "CP Session Mgr");
    OVERRIDE_IMPORT(_overrides, SHGetFolderPathW, [this](auto, HWND, int which, HANDLE, DWORD, LPWSTR path) {
        path[folder.native().copy(path, MAX_PATH - 1)] = L'\0';
        return which == CSIDL_COMMON_APPDATA ? S_OK : E_INVALIDARG;
    });

    registry.Set("TraceFilePath", folder.string());
    registry.Set("LogFilenameBase", "CredProv");
    registry.Set("LogFilenameExtension", "log");
    StartServer();
    AddUser(kAlice);
    AddUser(kBob);
}

Machine::~Machine() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void Machine::StartServer(const Json& options) {
    const Json server = outside.Call("server.start", options);
    serverPort = server["port"];
    apiKey = server["key"];
    registry.Set("AuthServerURL", "https://127.0.0.1:" + std::to_string(serverPort));
    registry.Set("AuthServerToken", server["token"]);
    registry.Set("AuthServerKey", apiKey);
    registry.Set("FIDO2Origin", server["origin"]);
}

void Machine::Misbehave(const std::string& command, Json mischief) {
    mischief["command"] = command;
    outside.Call("server.misbehave", mischief);
}

std::vector<std::string> Machine::TakeCommands() {
    std::vector<std::string> commands;
    for (const Json& request : TakeRequests()) commands.push_back(request["command"]);
    return commands;
}

void Machine::AddUser(const std::string& user) {
    accounts.table.push_back({L"CONTOSO", Widen(user, CP_UTF8), Widen(kPassword, CP_UTF8)});
    outside.Call("server.oath.add_user", {{"user", user}});
}

void Machine::AddKey(const std::string& key, const std::string& protocol, Json credential) {
    outside.Call("add_key", {{"key", key}, {"protocol", protocol}});
    credential.emplace("user", kAlice);
    credential["key"] = key;
    outside.Call("register_key", credential);
}

void Machine::SetKey(const std::string& key, Json behaviour) {
    behaviour["key"] = key;
    outside.Call("set_key", behaviour);
}

void Machine::WriteSessionFile(const std::string& user, int64_t lastLogin) {
    const std::string hash = outside.Call(
        "session_hash", {{"salt_format", build_settings::kSessionSaltFormat}, {"user", user}, {"time", lastLogin}});
    std::ofstream(folder / "VeltraneID" / "CP Session Mgr" / (user + ".txt")) << lastLogin << '\n' << hash << '\n';
}

std::string Machine::ReadTraceLog() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".log") text += ReadTextFile(entry.path());
    }
    return text;
}

std::string Machine::ReadTextFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace rig
