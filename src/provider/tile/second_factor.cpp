// Which second factor a submit runs: the typed passcode or, without one, the method of the "AutoAuthMethod" setting.
#include "client/log/guard.h"
#include "fido2/offline/cache.h"
#include "fido2/sign_in.h"
#include "platform/text.h"
#include "provider/tile/push.h"
#include "provider/tile/refusals.h"
#include "provider/tile/sign_in_attempt.h"

namespace {

constexpr char kPrompt[] = "prompt";
constexpr char kSecurityKey[] = "securitykey";

}  // namespace

auto VeltraneIdCredential::SignInAttempt::RunSecondFactor() -> Refusal {
    const CkString passcode(_tile.FieldText(SFI_OTP).view());
    const CkString method =
        CkString::FromAnsi(VNRegistry::ReadRegistryValueOfAnyType("AutoAuthMethod", 31).value_or(""));
    LOG_TRACE("Auth Login Method = %s, First Time: %s, Other User: %s", method.ansi().c_str(),
              BoolText(_tile._fFirstTime), BoolText(_tile._fIsOtherUser));
    LOG_TRACE("Checking auto functions.");

    try {
        if (!passcode.Trimmed().isEmpty()) {
            return Conclude(_tile.ValidateUserOtp(_reachable, User(), passcode, _errorText));
        }
        if (!_reachable) {
            if (auto refusal = CheckOfflineKey(method)) return refusal;
        }
        if (method.EqualsIgnoreCase(kPrompt)) {
            LOG_TRACE("ShowingPrompt()");
            return Conclude(_tile.ShowPrompt(User(), _errorText));
        }
        if (const auto delivery = IsPushCommand(method)) return Conclude(RunPush(*delivery));
        if (method.EqualsIgnoreCase(kSecurityKey)) return Conclude(RunSecurityKey());
        return refusals::kInvalidCredentials;
    } catch (...) {
        LOG_ERROR("Exception: %s", CaughtExceptionText());
        _errorText = refusals::kLocalFailure;
        return Conclude(false);
    }
}

auto VeltraneIdCredential::SignInAttempt::Conclude(bool passed) -> Refusal {
    if (passed) return std::nullopt;
    LOG_EVENT(events::kAuthenticationFailed, "Authentication failed for user %s\\%s. msg=%s.",
              ToAnsi(_account.domain).c_str(), ToAnsi(_account.user).c_str(), _errorText.ansi().c_str());
    return _errorText;
}

// Without the server and without a passcode, only a cached security key is left.
auto VeltraneIdCredential::SignInAttempt::CheckOfflineKey(const CkString& method) -> Refusal {
    const bool offlineKey = VNFido2OfflineCache::IsUsable();
    if (offlineKey && (method.EqualsIgnoreCase(kSecurityKey) || method.EqualsIgnoreCase(kPrompt))) {
        LOG_INFO(
            "Server unreachable but offline FIDO2 cache available (AutoAuthMethod=%s). Proceeding to offline FIDO2 "
            "authentication.",
            method.ansi().c_str());
        LOG_EVENT(events::kOfflineAttempt, "Offline FIDO2 authentication attempted for user %s (AutoAuthMethod=%s).",
                  ToAnsi(_qualifiedName).c_str(), method.ansi().c_str());
        return std::nullopt;
    }

    LOG_TRACE("The MFA Server is unreachable.");
    LOG_EVENT(events::kServerUnreachable,
              "MFA server unreachable for user %s and no offline FIDO2 fallback is available (AutoAuthMethod=%s, "
              "offline_fido2_available=%s).",
              ToAnsi(_qualifiedName).c_str(), method.ansi().c_str(), BoolText(offlineKey));
    const OfflineOption option = ConfigurationManager::GetOfflineOption();
    // For the next submit, and only while the server cannot be asked and the option stays.
    _tile._fAllowFallback = option == OFFLINE_OPTION_1FA ? Fallback::offlineOption : Fallback::none;
    return refusals::ServerUnreachable(option);
}

bool VeltraneIdCredential::SignInAttempt::RunPush(PushDelivery delivery) {
    LOG_TRACE("Processing AutoPush()");
    _tile.ProcessCommandLinkRequest(delivery);
    LOG_TRACE("Processing ShowPushProgress()");
    const bool approved = _tile.ShowPushProgress(User(), _errorText);
    LOG_TRACE("ShowPushProgress: %s", BoolText(approved));
    return approved;
}

bool VeltraneIdCredential::SignInAttempt::RunSecurityKey() {
    LOG_TRACE("Processing Auto SecurityKey()");
    const SecurityKeyAnswer answer = VNWebAuthn::Authenticate(g_hDllModule, _tile.OwnerWindow(), User());
    if (!answer.verified) {
        LOG_TRACE("VNWebAuthn::Authenticate: error_message: %s", ToAnsi(answer.error_text).c_str());
        _errorText = CkString(answer.error_text);
    }
    LOG_TRACE("Processing Auto SecurityKey(): %s", BoolText(answer.verified));
    return answer.verified;
}
