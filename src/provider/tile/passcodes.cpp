// A typed passcode: against the bypass code first, then against the server or, without it, the offline list.
#include "client/offline/client_lib.h"
#include "client/server/commands.h"
#include "provider/tile/credential.h"
#include "provider/tile/refusals.h"

namespace {

constexpr std::string_view kOperation = "VeltraneIdCredential::ValidateUserOtp";

bool ValidateOffline(const CkString& user, const CkString& passcode, CkString& errorText) {
    LOG_AS(kOperation);
    const OfflineOption option = ConfigurationManager::GetOfflineOption();
    if (option == OFFLINE_OPTION_OFFLINE2FA) {
        LOG_EVENT(events::kOfflineAttempt, "Offline OTP authentication attempted for user %s (server unreachable).",
                  user.ansi().c_str());
        const bool valid = CVeltraneClientLib::ValidateOffLineOtp(passcode);
        errorText = valid ? "" : refusals::kInvalidOfflineCode;
        return valid;
    }

    if (option == OFFLINE_OPTION_2FA) {
        LOG_EVENT(events::kServerUnreachable,
                  "MFA server unreachable for user %s; offline OTP denied by policy (OFFLINE_OPTION_2FA).",
                  user.ansi().c_str());
    } else {
        LOG_EVENT(events::kServerUnreachable,
                  "MFA server unreachable for user %s; offline option %d does not allow offline OTP.",
                  user.ansi().c_str(), option);
    }
    errorText = refusals::kOfflineNotPermitted;
    return false;
}

}  // namespace

bool VeltraneIdCredential::ValidateUserOtp(bool reachable, const CkString& user, const CkString& typed,
                                           CkString& errorText) {
    const bool pushPending = !_AuthUserReqId.isEmpty();
    if (pushPending) {
        LOG_TRACE("_AuthUserReqId.isEmpty == false. setting OTP.");
    } else {
        LOG_TRACE("Checking ByPass code.");
        if (CVeltraneClientLib::Check2FABypassCode(typed)) {
            LOG_TRACE("BypassCode MATCHED.");
            return true;
        }
        LOG_TRACE("BypassCode DID NOT MATCH.");
    }

    const CkString passcode = pushPending ? _AuthUserReqId : typed;
    if (reachable) return ValidateWithServer(user, passcode, errorText);
    _AuthUserReqId = {};
    return ValidateOffline(user, passcode, errorText);
}

bool VeltraneIdCredential::ValidateWithServer(const CkString& user, const CkString& passcode, CkString& errorText) {
    LOG_AS(kOperation);
    const OfflineOption option = ConfigurationManager::GetOfflineOption();
    ValidateOtp command;
    command.request().username = std::string(user.utf8());
    command.request().otp.value = passcode.utf8();
    if (option == OFFLINE_OPTION_OFFLINE2FA && _AuthUserReqId.isEmpty()) {
        LOG_TRACE("Setting offline codes in request.");
        command.request().ocodes = ValidateOtpRequest::kSendOfflineCodes;
    }

    if (!command.Post().ok()) {
        LOG_EVENT(events::kServerUnreachable,
                  "MFA server became unreachable during OTP validation for user %s (offline_otp_option=%d).",
                  user.ansi().c_str(), option);
        _AuthUserReqId = {};
        errorText = refusals::ServerUnreachable(option);
        return false;
    }

    const ValidateOtpResponse& reply = *command.response();
    LOG_TRACE("ValidateOtp Valid: %s", BoolText(reply.succeeded()));
    if (reply.succeeded()) {
        _AuthUserReqId = {};
        errorText = {};
        if (option == OFFLINE_OPTION_OFFLINE2FA && !reply.offline_codes().empty()) {
            LOG_TRACE("Saving Cache");
            CVeltraneClientLib::SaveOfflineCache(CkString(reply.offline_codes()));
        }
    } else if (reply.error_code() == kPushPending) {
        errorText = CkString("VN Warning: ") + g_LastErrorMessage;
    } else if (reply.error_code() == HTTP_CONNECTION_ERROR) {  // the server has lost a peer of its own
        _AuthUserReqId = {};
        errorText = refusals::ServerUnreachable(option);  // an offline code only where the option takes one
    } else {
        errorText = refusals::kInvalidCredentials;
        EmptyField(SFI_OTP);
    }
    return reply.succeeded();
}
