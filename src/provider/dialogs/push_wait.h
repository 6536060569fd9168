// The dialog that asks the server once a second whether a push was approved. It has no time limit of its own.
#pragma once

#include <windows.h>

#include "platform/ck_string.h"

struct PushStatusWindowParams {
    CkString pushRequestId;
    CkString user;
    CkString& errorText;    // the caller's
    bool approved = false;  // set by the server's answer and by nothing else
};

// Modal. True only when the server has approved the push.
bool WaitForPushApproval(HWND owner, PushStatusWindowParams& params);
