// The one-time passcodes that the server handed out for offline use: an encrypted list, and the first unspent position.
#include <algorithm>

#include "client/build_settings.h"
#include "client/configuration.h"
#include "client/log/log.h"
#include "client/offline/client_lib.h"
#include "client/registry.h"
#include "client/util.h"

CkString g_LastErrorCode;
CkString g_LastErrorMessage;

namespace {

constexpr char kListValue[] = "OfflineCache";
constexpr char kIndexValue[] = "OfflineCacheIndex";

std::optional<std::string> EncryptList(std::string_view codes) {
    LOG_AS("CVeltraneClientLib::SaveOfflineCache");
    if (auto cipher = VNUtil::EncryptForCache(codes)) return cipher;

    LOG_EVENT(events::kLegacyEncryptionUsed, "DPAPI EncryptForCache failed. Falling back to legacy Enc256.");
    if (const auto runTimeKey = VNUtil::Brownie()) {
        LOG_INFO("Legacy fallback: brownie is good.");
        return VNUtil::Enc256(codes, *runTimeKey);
    }
    LOG_ERROR("Legacy fallback: brownie failed, using wren.");
    return VNUtil::Enc256(codes, build_settings::kLegacyKeyHex);
}

std::vector<CkString> DecryptList(const std::string& stored) {
    LOG_AS("CVeltraneClientLib::ValidateOffLineOtp");
    if (const auto plain = VNUtil::DecryptFromCache(stored)) return CkString::FromAnsi(plain->view()).SplitAtCommas();
    LOG_ERROR("DecryptFromCache FAILED: Defaulting to cache from registry as is.");
    return CkString::FromAnsi(stored).SplitAtCommas();
}

std::optional<std::string> ReadRequired(const char* name) {
    LOG_AS("CVeltraneClientLib::ValidateOffLineOtp");
    auto text = VNRegistry::ReadUserRegistryString(name);
    if (!text) {
        LOG_TRACE("%s Reg Error.", name);
    } else if (text->empty()) {
        LOG_TRACE("%s is null or empty.", name);
        text.reset();
    }
    return text;
}

// The index goes back to 0 only once the old list is gone, or that list's spent codes would pass again.
bool ReplaceList(const std::string& cipher) {
    return VNRegistry::WriteUserRegistryString(kListValue, cipher) &&
           VNRegistry::WriteUserRegistryString(kIndexValue, "0");
}

}  // namespace

bool CVeltraneClientLib::SaveOfflineCache(const CkString& codes) {
    LOG_SCOPE();
    if (codes.isEmpty()) {
        LOG_TRACE("pCache->isEmpty");
        return false;
    }
    LOG_TRACE("writing cache: %s", kHiddenValue);

    const auto cipher = EncryptList(codes.ansi().view());
    if (!cipher) {
        LOG_ERROR("FAILED. Both DPAPI and legacy encryption failed. Cache not saved.");
        return false;
    }
    if (!ReplaceList(*cipher)) {
        LOG_ERROR("FAILED. The offline cache could not be written to the registry.");
        return false;
    }
    return true;
}

bool CVeltraneClientLib::ValidateOffLineOtp(const CkString& code) {
    LOG_SCOPE();
    const auto stored = ReadRequired(kListValue);
    const auto index = stored ? ReadRequired(kIndexValue) : std::nullopt;
    if (!stored || !index) return false;

    const std::vector<CkString> codes = DecryptList(*stored);
    const int firstUnspent = std::max(LeadingInteger(*index), 0);
    LOG_TRACE("Offline cache index: %d, number of codes: %zu", firstUnspent, codes.size());
    if (firstUnspent >= std::ssize(codes)) {
        LOG_EVENT(events::kOfflineCacheExhausted, "Offline cache is exhausted. User needs to login on-line again");
        return false;
    }

    const auto match = std::find(codes.begin() + firstUnspent, codes.end(), code);
    if (match == codes.end()) {
        g_LastErrorCode = "9966";
        g_LastErrorMessage = "You are currently offline and the offline code you entered cannot be verified.";
        LOG_WARNING("Offline OTP validation failed. Code could not be verified.");
        return false;
    }
    if (!VNRegistry::WriteUserRegistryString(kIndexValue, std::to_string(match - codes.begin() + 1))) {
        LOG_ERROR("The offline code is refused because it could not be marked as spent.");
        return false;
    }
    LOG_TRACE("Code Matched.");
    return true;
}

bool CVeltraneClientLib::HasOfflineOtpCache() {
    return !VNRegistry::ReadUserRegistryString(kListValue).value_or("").empty();
}

void CVeltraneClientLib::InvalidateOtpCacheIfDisabled() {
    const OfflineOption option = ConfigurationManager::GetOfflineOption();
    LOG_TRACE("offline_option=%d", option);
    if (option == OFFLINE_OPTION_OFFLINE2FA) {
        LOG_TRACE("AllowOffLineAuth is OFFLINE_OPTION_OFFLINE2FA, OTP cache is needed");
        return;
    }
    const auto stored = VNRegistry::ReadUserRegistryString(kListValue);
    if (!stored) {
        LOG_TRACE("No OTP cache exists (read failed), nothing to invalidate");
        return;
    }
    if (stored->empty()) {
        LOG_TRACE("OTP cache is empty, nothing to invalidate");
        return;
    }

    const char* optionName = option == OFFLINE_OPTION_1FA ? "OFFLINE_OPTION_1FA" : "OFFLINE_OPTION_2FA";
    LOG_WARNING("Offline mode is %s but cached OTP codes exist. Invalidating cache to enforce policy.", optionName);
    LOG_EVENT(events::kOfflineCacheInvalidated,
              "OTP offline cache invalidated because offline mode (%s) does not use OTP.", optionName);
    ClearOtpCache();
}

void CVeltraneClientLib::ClearOtpCache() {
    if (ReplaceList("")) LOG_INFO("OTP offline cache has been cleared.");
}
