#include "provider/tile/fields.h"

namespace {

struct Field {
    FieldId id;
    CREDENTIAL_PROVIDER_FIELD_TYPE type;
    const wchar_t* label;
    FIELD_STATE_PAIR state;
    const wchar_t* text;
    GUID typeGuid = {};
};

// By these Windows finds the picture and the name for its list of sign-in options.
constexpr GUID CPFG_CREDENTIAL_PROVIDER_LOGO = {
    0x2d837775, 0xf6cd, 0x464e, {0xa7, 0x45, 0x48, 0x2f, 0xd0, 0xb4, 0x74, 0x93}};
constexpr GUID CPFG_CREDENTIAL_PROVIDER_LABEL = {
    0x286bbff3, 0xbad4, 0x438f, {0xb0, 0x07, 0x79, 0xb7, 0x26, 0x7c, 0x3d, 0x48}};

constexpr FIELD_STATE_PAIR kHidden{CPFS_HIDDEN, CPFIS_NONE};
constexpr FIELD_STATE_PAIR kAlways{CPFS_DISPLAY_IN_BOTH, CPFIS_NONE};
constexpr FIELD_STATE_PAIR kWhenSelected{CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_NONE};
constexpr FIELD_STATE_PAIR kFocused{CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_FOCUSED};

constexpr wchar_t kMobileApp[] = L"Mobile app verification with VeltraneId Mobile Authenticator (Orrivox)";

constexpr Field kFields[SFI_NUM_FIELDS] = {
    {SFI_IMAGE, CPFT_TILE_IMAGE, L"Image", kAlways, nullptr, CPFG_CREDENTIAL_PROVIDER_LOGO},
    {SFI_TOOLTIP, CPFT_SMALL_TEXT, L"Tooltip", kHidden, L"VeltraneID MFA", CPFG_CREDENTIAL_PROVIDER_LABEL},
    {SFI_LOGIN_TITLE, CPFT_LARGE_TEXT, L"VeltraneId Login", kAlways, L""},
    {SFI_UU, CPFT_EDIT_TEXT, L"Username", kWhenSelected, L""},
    {SFI_PASSWORD, CPFT_PASSWORD_TEXT, L"Password", kFocused, L""},
    {SFI_OTP, CPFT_PASSWORD_TEXT, L"Enter Passcode", kWhenSelected, L""},
    {SFI_NEW_PASSWORD, CPFT_PASSWORD_TEXT, L"New Password", kHidden, L""},
    {SFI_CONFIRM_PASSWORD, CPFT_PASSWORD_TEXT, L"Confirm Password", kHidden, L""},
    {SFI_SUBMIT, CPFT_SUBMIT_BUTTON, L"Submit", kWhenSelected, L"Submit"},
    {SFI_LOGON_STATUS, CPFT_SMALL_TEXT, L"Logon status: ", kAlways, L""},
    {SFI_PASSSWORD_RESET_LINK, CPFT_COMMAND_LINK, L"Rest Password", kHidden, L"Reset Password"},
    {SFI_SEND_EMAIL_LINK, CPFT_COMMAND_LINK, L"Send Email", kHidden, L"Send passcode via email"},
    {SFI_CALL_LINK, CPFT_COMMAND_LINK, L"Call", kHidden, L"Call phone with passcode"},
    {SFI_PUSH_SMS_LINK, CPFT_COMMAND_LINK, L"Push SMS", kHidden, L"SMS push verification"},
    {SFI_PUSH_APP_SMS_LINK, CPFT_COMMAND_LINK, L"Push App SMS", kHidden, kMobileApp},
    {SFI_PUSH_APP_LINK, CPFT_COMMAND_LINK, L"Push App", kHidden, kMobileApp},
    {SFI_PUSH_VOICE_LINK, CPFT_COMMAND_LINK, L"Push Voice", kHidden, L"Call phone for logon approval"},
    {SFI_HIDE_CONTROLS_LINK, CPFT_COMMAND_LINK, L"Hide additional controls", kHidden, L"Hide additional controls"},
    {SFI_FULL_NAME, CPFT_SMALL_TEXT, L"Full name: ", kHidden, nullptr},
    {SFI_DISPLAY_NAME, CPFT_SMALL_TEXT, L"Display name: ", kHidden, nullptr},
};

template <typename Pick>
constexpr auto Column(Pick pick) {
    PerField<decltype(pick(kFields[0]))> column{};
    for (const Field& field : kFields) column[field.id] = pick(field);
    return column;
}

}  // namespace

constexpr PerField<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR> g_TileFieldDescriptors = Column([](const Field& field) {
    return CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR{field.id, field.type, const_cast<wchar_t*>(field.label),
                                                field.typeGuid};
});
constexpr PerField<FIELD_STATE_PAIR> g_TileFieldStatePairs = Column([](const Field& field) { return field.state; });
constexpr PerField<const wchar_t*> g_TileFieldTexts = Column([](const Field& field) { return field.text; });
