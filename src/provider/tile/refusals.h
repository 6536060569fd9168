// Why a submit ends without a credential. A refusal is the text that the tile then shows.
#pragma once

#include "client/configuration.h"

namespace refusals {

inline constexpr char kPasswordRequired[] = "Password required";
inline constexpr char kUsernameRequired[] = "Username required";
inline constexpr char kNameNotSplit[] = "SPLIT ERROR";
inline constexpr char kNewPasswordsDiffer[] = "New and Confirm passwords do not match.";
inline constexpr char kNotConfigured[] =
    "Server not reachable. The system is NOT configured. Check your configuration settings in registry and set "
    "AuthServerToken and AuthServerKey.";
inline constexpr char kSecondFactorNowRequired[] = "Policy requires a second factor authentication";
inline constexpr char kSecondFactorNowWaived[] = "Policy does not require a second factor authentication at this time";
inline constexpr char kSessionExpired[] =
    "Your session has expired and you need to use a second factor of authentication";

// One text for a wrong password and a wrong passcode, so that it does not tell which of the two was right.
inline constexpr char kInvalidCredentials[] = "Invalid logon credentials. Please correct and try again.";

inline constexpr char kOfflineCodeRequired[] = "Unable to reach the server.\nOffline authentication code is required.";
inline constexpr char kOfflineNotAvailable[] = "Unable to reach the server.\nOffline authentication is not available.";
inline constexpr char kOfflineNotPermitted[] = "Policy does not permit offline access.";
inline constexpr char kInvalidOfflineCode[] =
    "Invalid OFFLINE logon credentials. Please use offline credentials and try again. Make sure your offline cache is "
    "valid.";
inline constexpr char kPasscodeSent[] = "Passcode (OTP) sent.";
inline constexpr char kPushExpiredOrCancelled[] = "Push request expired or was canceled. You can retry if you like.";
inline constexpr char kServerLostDuringPush[] = "VN Error: Server not reachable.";
inline constexpr char kLocalFailure[] = "The second factor could not be checked. Please try again.";

constexpr const char* ServerUnreachable(OfflineOption option) {
    return option == OFFLINE_OPTION_OFFLINE2FA ? kOfflineCodeRequired : kOfflineNotAvailable;
}

}  // namespace refusals
