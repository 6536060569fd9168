// WebAuthn's enumerations and their words, for JSON and CBOR alike. `none` stands for every word that a table lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class ClientDataType : int32_t { none = 0, create = 1, get = 2 };
enum class UserVerificationRequirement : int32_t { none = 0, required = 1, preferred = 2, discouraged = 3 };
enum class PublicKeyCredentialType : int32_t { none = 0, public_key = 1 };
enum class FidoType : int32_t { none = 0, user_verification = 24, second_factor = 25 };
enum class AuthenticatorTransport : int32_t { none = 0, usb = 1, nfc = 2, ble = 4, internal = 16 };
enum class WebAuthnStatus : int32_t { none = 0, ok = 1, failed = 2 };

template <typename Enum>
struct EnumName {
    Enum value;
    const char* name;
};

template <typename Enum>
inline constexpr std::nullptr_t kEnumNames{};

template <>
inline constexpr EnumName<ClientDataType> kEnumNames<ClientDataType>[] = {
    {ClientDataType::create, "webauthn.create"},
    {ClientDataType::get, "webauthn.get"},
};

template <>
inline constexpr EnumName<UserVerificationRequirement> kEnumNames<UserVerificationRequirement>[] = {
    {UserVerificationRequirement::required, "required"},
    {UserVerificationRequirement::preferred, "preferred"},
    {UserVerificationRequirement::discouraged, "discouraged"},
};

template <>
inline constexpr EnumName<PublicKeyCredentialType> kEnumNames<PublicKeyCredentialType>[] = {
    {PublicKeyCredentialType::public_key, "public-key"},
};

template <>
inline constexpr EnumName<FidoType> kEnumNames<FidoType>[] = {
    {FidoType::user_verification, "Fido2UserVerification"},
    {FidoType::second_factor, "Fido2SecondFactor"},
};

template <>
inline constexpr EnumName<AuthenticatorTransport> kEnumNames<AuthenticatorTransport>[] = {
    {AuthenticatorTransport::usb, "usb"},
    {AuthenticatorTransport::nfc, "nfc"},
    {AuthenticatorTransport::ble, "ble"},
    {AuthenticatorTransport::internal, "internal"},
};

template <>
inline constexpr EnumName<WebAuthnStatus> kEnumNames<WebAuthnStatus>[] = {
    {WebAuthnStatus::ok, "ok"},
    {WebAuthnStatus::failed, "failed"},
};

// Null for a value without a word.
template <typename Enum>
constexpr const char* NameOf(Enum value) {
    for (const auto& row : kEnumNames<Enum>) {
        if (row.value == value) return row.name;
    }
    return nullptr;
}

// Case counts.
template <typename Enum>
constexpr Enum ValueNamed(std::string_view name) {
    for (const auto& row : kEnumNames<Enum>) {
        if (row.name == name) return row.value;
    }
    return Enum::none;
}
