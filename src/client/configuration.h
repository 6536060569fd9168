// The two settings that are policies: what happens offline, and which domains need no second factor.
#pragma once

#include "platform/ck_string.h"

// What a sign-in needs while the server cannot be reached.
enum OfflineOption {
    OFFLINE_OPTION_OFFLINE2FA = 0,  // a passcode from the offline list
    OFFLINE_OPTION_2FA = 1,         // only the bypass code as the passcode (the default)
    OFFLINE_OPTION_1FA = 2,         // the password alone
};

class ConfigurationManager {
public:
    static OfflineOption GetOfflineOption();
    static bool CheckSFADomainWhiteList(const CkString& domain);
};
