// The twenty fields of a tile.
#pragma once

#include <array>

#include "platform/credential_provider.h"

enum FieldId : DWORD {
    SFI_IMAGE,
    SFI_TOOLTIP,
    SFI_LOGIN_TITLE,
    SFI_UU,  // the user name
    SFI_PASSWORD,
    SFI_OTP,
    SFI_NEW_PASSWORD,
    SFI_CONFIRM_PASSWORD,
    SFI_SUBMIT,
    SFI_LOGON_STATUS,
    SFI_PASSSWORD_RESET_LINK,
    // The rest are never shown.
    SFI_SEND_EMAIL_LINK,
    SFI_CALL_LINK,
    SFI_PUSH_SMS_LINK,
    SFI_PUSH_APP_SMS_LINK,
    SFI_PUSH_APP_LINK,
    SFI_PUSH_VOICE_LINK,
    SFI_HIDE_CONTROLS_LINK,
    SFI_FULL_NAME,
    SFI_DISPLAY_NAME,
    SFI_NUM_FIELDS,
};

struct FIELD_STATE_PAIR {
    CREDENTIAL_PROVIDER_FIELD_STATE cpfs;
    CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE cpfis;
};

template <typename T>
using PerField = std::array<T, SFI_NUM_FIELDS>;

extern const PerField<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR> g_TileFieldDescriptors;
extern const PerField<FIELD_STATE_PAIR> g_TileFieldStatePairs;

// What a field holds at first; null for a field without text.
extern const PerField<const wchar_t*> g_TileFieldTexts;
