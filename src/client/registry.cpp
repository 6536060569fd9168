#include "client/registry.h"

#include <algorithm>

#include "client/log/log.h"
#include "platform/text.h"
#include "platform/unique_handle.h"

namespace {

constexpr char kSettingsPath[] = R"(SOFTWARE\VeltraneId\CredProv)";
constexpr char kTokenSetting[] = "AuthServerToken";
constexpr char kKeySetting[] = "AuthServerKey";

struct Value {
    DWORD type;
    std::string bytes;  // up to the first zero
};

UniqueRegKey OpenForQuery(HKEY root) {
    HKEY key = nullptr;
    return UniqueRegKey(RegOpenKeyExA(root, kSettingsPath, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS ? key : nullptr);
}

std::optional<Value> Query(const UniqueRegKey& key, const char* name, size_t bufferSize) {
    Value value{REG_NONE, std::string(bufferSize, '\0')};
    auto size = static_cast<DWORD>(bufferSize);
    if (!key || RegQueryValueExA(key.get(), name, nullptr, &value.type, reinterpret_cast<BYTE*>(value.bytes.data()),
                                 &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.bytes.resize(std::min<size_t>(size, value.bytes.find('\0')));
    return value;
}

std::optional<std::string> QueryText(const UniqueRegKey& key, const char* name, size_t bufferSize) {
    auto value = Query(key, name, bufferSize);
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
    if (value->bytes.size() >= bufferSize) return std::nullopt;  // stored without a terminator, and no room for one
    return std::move(value->bytes);
}

CkString ReadSetting(const char* name, const char* defaultText = "") {
    return CkString::FromAnsi(VNRegistry::ReadRegistryText(name).value_or(defaultText));
}

CkString ReadPushText(const char* name, const char* defaultText) {
    constexpr size_t kMaxLength = 20;
    return CkString(ReadSetting(name, defaultText).wide().view().substr(0, kMaxLength));
}

std::optional<GUID> ParseClassId(const CkString& item) {
    LOG_AS("VNRegistry::ReadCredProvWhiteListAsGuids");
    constexpr size_t kMaxLength = 127;
    const SecretWString wide = item.wide();
    if (wide.size() > kMaxLength) {
        LOG_WARNING("Failed to convert GUID string to wide: %s", item.ansi().c_str());
        return std::nullopt;
    }
    GUID id{};
    if (const HRESULT hr = CLSIDFromString(wide.c_str(), &id); FAILED(hr)) {
        LOG_WARNING("Failed to parse GUID string: %s (HRESULT: 0x%08X)", item.ansi().c_str(),
                    static_cast<unsigned>(hr));
        return std::nullopt;
    }
    LOG_TRACE("Successfully parsed GUID: %s", item.ansi().c_str());
    return id;
}

const char* DispositionName(DWORD disposition) {
    if (disposition == REG_CREATED_NEW_KEY) return "REG_CREATED_NEW_KEY";
    return disposition == REG_OPENED_EXISTING_KEY ? "REG_OPENED_EXISTING_KEY" : "UNKNOWN_DISPOSITION";
}

}  // namespace

std::optional<std::string> VNRegistry::ReadRegistryText(const char* name, size_t bufferSize) {
    return QueryText(OpenForQuery(HKEY_LOCAL_MACHINE), name, bufferSize);
}

std::optional<std::string> VNRegistry::ReadEitherRegistryText(const char* name, const char* fallbackName,
                                                              size_t bufferSize) {
    const UniqueRegKey key = OpenForQuery(HKEY_LOCAL_MACHINE);
    if (auto text = QueryText(key, name, bufferSize)) return text;
    return QueryText(key, fallbackName, bufferSize);
}

std::optional<std::string> VNRegistry::ReadRegistryValueOfAnyType(const char* name, size_t bufferSize) {
    auto value = Query(OpenForQuery(HKEY_LOCAL_MACHINE), name, bufferSize);
    return value ? std::optional(std::move(value->bytes)) : std::nullopt;
}

bool VNRegistry::ReadRegistryBool(const char* name, bool defaultValue) {
    const auto text = ReadRegistryText(name, 31);
    return text && text->size() == 1 ? *text == "1" : defaultValue;
}

bool VNRegistry::ReadRegistryFlag(const char* name) {
    return ReadRegistryBool(name, false);
}

int VNRegistry::ReadConnectionTimeoutSeconds() {
    constexpr int kDefault = 10;
    constexpr int kMinimum = 5;
    const auto text = ReadRegistryText("ConnectionTimeoutSeconds", 15);
    return text ? std::max(LeadingInteger(*text), kMinimum) : kDefault;
}

ApiCredentials VNRegistry::ReadApiCredentials() {
    return {ReadSetting(kTokenSetting), ReadSetting(kKeySetting)};
}

bool VNRegistry::CheckServerAPIConfigParamters() {
    const ApiCredentials credentials = ReadApiCredentials();
    if (!credentials.token.isEmpty() && !credentials.key.isEmpty()) return true;
    LOG_TRACE(
        "CheckServerAPIConfigParamters() failed. The system will not operate properly. Check your registry "
        "configuration settings and make sure the Server Api KeyID is set in registry key: %s and Api Key is set in "
        "registry key: %s are set to proper values for your account. Right now they are blank.",
        kTokenSetting, kKeySetting);
    return false;
}

PushParams VNRegistry::ReadRegistryPushParams() {
    return {ReadPushText("PushAppName", "Windows"), ReadPushText("PushReason", "Login"),
            ReadSetting("PushRelyingPartyUrl")};
}

std::vector<GUID> VNRegistry::ReadCredProvWhiteListAsGuids() {
    const std::string list = ReadRegistryText("CredentialProviderWhiteList", 1024).value_or("");
    if (list.empty()) {
        LOG_TRACE("No credential provider whitelist found or empty");
        return {};
    }
    const std::vector<CkString> items = CkString::FromAnsi(list).SplitAtCommas();
    if (items.empty()) {
        LOG_TRACE("Whitelist is empty after split");
        return {};
    }

    std::vector<GUID> ids;
    for (const CkString& item : items) {
        if (const auto id = ParseClassId(item)) ids.push_back(*id);
    }
    if (ids.empty()) {
        LOG_WARNING("No valid GUIDs found in whitelist");
    } else {
        LOG_TRACE("Successfully parsed %d GUIDs from whitelist", static_cast<int>(ids.size()));
    }
    return ids;
}

std::optional<std::string> VNRegistry::ReadUserRegistryString(const char* name) {
    const UniqueRegKey key = OpenForQuery(HKEY_CURRENT_USER);
    DWORD size = 0;
    if (!key || RegQueryValueExA(key.get(), name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) {
        return std::nullopt;
    }
    return QueryText(key, name, size_t{size} + 1);
}

bool VNRegistry::WriteUserRegistryString(const char* name, const std::string& data) {
    LOG_TRACE("Writing %s", name);
    UniqueRegKey key;
    DWORD disposition = 0;
    const LSTATUS status = RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_WRITE, nullptr, key.put(), &disposition);
    if (status != ERROR_SUCCESS) {
        LOG_TRACE("RegCreateKeyExA Status: %d, Last error: %d", static_cast<int>(status),
                  static_cast<int>(GetLastError()));
        return false;
    }
    LOG_TRACE("dwFunc: %s", DispositionName(disposition));

    if (RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>(data.size() + 1)) != ERROR_SUCCESS) {
        LOG_TRACE("RegSetValueExA FAILED");
        return false;
    }
    return true;
}
