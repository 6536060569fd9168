#include "provider/tile/logon_status.h"

#include "client/configuration.h"
#include "client/offline/client_lib.h"
#include "fido2/offline/cache.h"

const wchar_t* GetLogonStatusText(bool reachable) {
    if (reachable) return L"Server: Online";

    const bool securityKey = VNFido2OfflineCache::IsUsable();
    const OfflineOption option = ConfigurationManager::GetOfflineOption();
    const bool passcodes = option == OFFLINE_OPTION_OFFLINE2FA && CVeltraneClientLib::HasOfflineOtpCache();
    if (securityKey) return passcodes ? L"Offline: Security key or passcode" : L"Offline: Security key";
    if (passcodes) return L"Offline: Passcode required";
    return option == OFFLINE_OPTION_1FA ? L"Offline: Single-factor access" : L"Offline: No access available";
}
