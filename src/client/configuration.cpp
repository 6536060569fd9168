#include "client/configuration.h"

#include "client/log/log.h"
#include "client/registry.h"

OfflineOption ConfigurationManager::GetOfflineOption() {
    const std::string text = VNRegistry::ReadRegistryText("AllowOffLineAuth", 31).value_or("");
    if (text.starts_with('0')) return OFFLINE_OPTION_OFFLINE2FA;
    return text.starts_with('2') ? OFFLINE_OPTION_1FA : OFFLINE_OPTION_2FA;
}

bool ConfigurationManager::CheckSFADomainWhiteList(const CkString& domain) {
    LOG_TRACE("START");
    if (domain.isEmpty()) {
        LOG_TRACE("p_ck_domain null or empty.");
        return false;
    }
    const auto list = VNRegistry::ReadRegistryText("SFADomainWhiteList");
    if (!list) {
        LOG_TRACE("ReadRegistrySFADomainWhitelist()==false.");
        return false;
    }
    if (list->empty()) {
        LOG_TRACE("No whitelist configured.");
        return false;
    }

    LOG_TRACE("Whitelist cache=%s domain=%s", list->c_str(), domain.ansi().c_str());
    int index = 0;
    for (const CkString& candidate : CkString::FromAnsi(*list).SplitAtCommas()) {
        LOG_TRACE("Compare idx=%d candidate=%s target=%s", index++, candidate.ansi().c_str(), domain.ansi().c_str());
        if (domain.EqualsIgnoreCase(candidate)) {
            LOG_TRACE("Domain matched.");
            return true;
        }
    }
    LOG_TRACE("No domain match.");
    return false;
}
