// One submit of a tile: the values that live for that one call, and the steps that GetSerialization strings together.
#pragma once

#include "client/log/log.h"
#include "provider/tile/credential.h"
#include "provider/tile/user_lookup.h"

// It works on its own copies of the name and the password. What was checked is therefore what gets packed, whatever
// the host does to the fields while a dialog is open.
class VeltraneIdCredential::SignInAttempt {
    LOG_AS("VeltraneIdCredential::GetSerialization");

public:
    // The text that a step refuses with, which may be empty; nothing when the step lets the submit go on.
    using Refusal = std::optional<CkString>;

    // GetSerialization's out-parameters.
    struct Answer {
        CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE& response;
        CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION& serialization;
        PWSTR& statusText;
        CREDENTIAL_PROVIDER_STATUS_ICON& statusIcon;
    };

    // Begins with the answer "no credential".
    SignInAttempt(VeltraneIdCredential& tile, const Answer& answer) noexcept;

    // The decision (sign_in.cpp).
    void ProbeServer();
    Refusal CheckEnteredFields();
    Refusal IdentifyAccount();
    bool IsPasswordChange() const;
    Refusal CheckNewPassword() const;
    bool FollowsPasswordChange() const;
    void UseNewPassword();
    Refusal ApplyFallbackPolicy();
    Refusal CheckSessionGrace();
    Refusal CheckPassword();
    bool IsSecondFactorWaived() const;

    // second_factor.cpp
    Refusal RunSecondFactor();

    // The ways out (answer.cpp). Only the two Pack steps can return a credential.
    HRESULT Refuse(const CkString& text);
    HRESULT PackPasswordChange();
    HRESULT PackCredential();

private:
    Refusal ReviewOfflineWaiver();
    Refusal FollowServerAnswer(const UserLookup& lookup);
    Refusal FollowOfflineOption();
    Refusal WithdrawWaiver();
    void AllowFallback(Fallback reason);
    bool WindowsAccepts(const wchar_t* domain);

    Refusal CheckOfflineKey(const CkString& method);
    Refusal Conclude(bool passed);
    bool RunPush(PushDelivery delivery);
    bool RunSecurityKey();

    HRESULT PackForLogon();
    HRESULT PackForCredUi();
    std::wstring CredUiUserName() const;
    HRESULT ReturnCredential();

    CkString User() const { return CkString(_account.user); }

    VeltraneIdCredential& _tile;
    const ComPtr<ICredentialProviderCredential> _keepTileAlive;
    Answer _answer;

    bool _reachable = false;
    SecretWString _password;
    std::wstring _qualifiedName;
    Account _account;
    CkString _errorText;  // what the password check and the second factor leave for a refusal
};
