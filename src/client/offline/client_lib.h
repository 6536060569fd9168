// The two ways for a passcode to pass without the server: the administrator's bypass code and the offline list.
#pragma once

#include "platform/ck_string.h"

// Why the latest offline passcode was not found in the list. Empty until that has happened, and never cleared.
extern CkString g_LastErrorCode;
extern CkString g_LastErrorMessage;

class CVeltraneClientLib {
public:
    // True when `entered` is the "BypassCode" setting's code; its use is then reported as an event.
    static bool Check2FABypassCode(const CkString& entered);

    // Replaces the list by the server's comma-separated codes, none of them spent.
    static bool SaveOfflineCache(const CkString& codes);

    // True when `code` was unspent. It is spent now, and so is every code before it.
    static bool ValidateOffLineOtp(const CkString& code);

    static bool HasOfflineOtpCache();

    // Empties the list when the offline option no longer asks for one.
    static void InvalidateOtpCacheIfDisabled();

private:
    static void ClearOtpCache();
};
