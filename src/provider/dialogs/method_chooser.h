// The dialog in which the user picks a second factor. The chosen button's action runs while the dialog is open.
#pragma once

#include <windows.h>

#include "platform/ck_string.h"

enum class ChooserOutcome {
    nothing,  // cancelled, or the send failed
    keyRefused,
    keyVerified,
    pushSent,
    passcodeSent,
};

struct AuthOptionsWindowParams {
    CkString user;
    CkString& errorText;  // the caller's: emptied first, then why a key or a send failed
    CkString pushRequestId = {};
    ChooserOutcome outcome = ChooserOutcome::nothing;  // set by a method button and by nothing else
};

// Modal.
ChooserOutcome ChooseMethod(HWND owner, AuthOptionsWindowParams& params);
