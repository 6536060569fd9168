#include "client/server/address.h"

#include "client/build_settings.h"
#include "client/log/log.h"
#include "client/registry.h"

namespace {

constexpr size_t kMaxUrlLength = 127;

constexpr struct {
    const char* keyword;
    const char* host;
} kNamedServers[] = {
    {"sandbox", build_settings::kSandboxServerHost},  {"production", build_settings::kProductionServerHost},
    {"prod", build_settings::kProductionServerHost},  {"mfa", build_settings::kProductionServerHost},
    {"cloud", build_settings::kProductionServerHost}, {"legacy", build_settings::kCloudServerHost},
};

std::string HostOf(std::string setting) {
    for (const auto& [keyword, host] : kNamedServers) {
        if (setting == keyword) return host;
    }
    constexpr std::string_view kSchemeEnd = "://";
    if (const size_t at = setting.find(kSchemeEnd); at != std::string::npos) {
        setting.erase(0, at + kSchemeEnd.size());
    } else if (setting.find('.') == std::string::npos) {
        return setting + build_settings::kDomainSuffix;
    }
    return setting.substr(0, setting.find('/'));
}

}  // namespace

std::string GetMfaServer(size_t maxLength) {
    LOG_TRACE("START");
    const std::string host = HostOf(VNRegistry::ReadRegistryText("AuthServerURL").value_or(""));
    return host.size() <= maxLength ? host : "";
}

const char* GetMfaUrlScheme() {
    constexpr char kSetting[] = "ConnectionAllowHttp";
    if (!VNRegistry::ReadRegistryBool(kSetting, false)) return "https";
    LOG_WARNING("Setting (%s) == true.  http communications SHOULD NOT BE ALLOWED for production.", kSetting);
    return "http";
}

std::optional<std::string> BuildMfaUrl(const std::string& host, const char* path) {
    std::string url = Format("%s://%s%s", GetMfaUrlScheme(), host.c_str(), path);
    return url.size() <= kMaxUrlLength ? std::optional(std::move(url)) : std::nullopt;
}
