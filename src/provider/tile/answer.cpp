// How a submit ends: with a refusal, or with a credential for Windows.
#include "platform/text.h"
#include "provider/serialization/credui.h"
#include "provider/serialization/kerberos.h"
#include "provider/tile/sign_in_attempt.h"

HRESULT VeltraneIdCredential::SignInAttempt::Refuse(const CkString& text) {
    SHStrDupW(text.wide().c_str(), &_answer.statusText);
    _answer.statusIcon = CPSI_ERROR;
    return ERROR_NOT_AUTHENTICATED;  // as it is, not as a failure HRESULT: the host is to show the text and stay
}

HRESULT VeltraneIdCredential::SignInAttempt::PackPasswordChange() {
    const HRESULT hr = KerbChangePasswordPack(_account.domain, _account.user, _password.view(),
                                              _tile.FieldText(SFI_NEW_PASSWORD).view(), _answer.serialization);
    if (FAILED(hr)) return hr;
    LOG_TRACE("ChangePassword return s_OK.");
    return ReturnCredential();
}

HRESULT VeltraneIdCredential::SignInAttempt::PackCredential() {
    LOG_TRACE("LSA Login Process.");
    const HRESULT hr = _tile._fIsLocalUser ? PackForLogon() : PackForCredUi();
    return FAILED(hr) ? hr : ReturnCredential();
}

HRESULT VeltraneIdCredential::SignInAttempt::PackForLogon() {
    LOG_TRACE("Processing local user.");
    const std::string loggedName = ToAnsi(_qualifiedName);  // now, so that nothing can throw once the buffer exists
    const HRESULT hr = PackKerberosLogon(_account.domain, _account.user, _password, _tile._cpus, _answer.serialization);
    if (FAILED(hr)) return hr;
    LOG_EVENT(events::kAuthenticationSucceeded, "Authentication succeeded for user %s (V2 path).", loggedName.c_str());
    LOG_TRACE("LSA Login Process return s_OK.");
    return S_OK;
}

HRESULT VeltraneIdCredential::SignInAttempt::PackForCredUi() {
    LOG_TRACE("UAC: Final credentials (d: %s, u: %s)", ToAnsi(_account.domain).c_str(), ToAnsi(_account.user).c_str());
    LOG_TRACE("UAC: Using CredPackAuthenticationBuffer for UAC elevation");
    const std::wstring name = CredUiUserName();
    const std::string loggedName = ToAnsi(name);
    const HRESULT hr = PackCredUiCredential(name, _password, _tile._dwCredUiFlags, _answer.serialization);
    if (FAILED(hr)) return hr;
    LOG_EVENT(events::kAuthenticationSucceeded, "Authentication succeeded for user %s (UAC/CredUI path).",
              loggedName.c_str());
    return S_OK;
}

std::wstring VeltraneIdCredential::SignInAttempt::CredUiUserName() const {
    if (_qualifiedName.find_first_of(L"\\@") != std::wstring::npos) {
        LOG_TRACE("UAC: Username already contains domain: %s", ToAnsi(_qualifiedName).c_str());
        return _qualifiedName;
    }
    const bool local = _account.domain == L".";
    std::wstring name = (local ? _tile._szComputerName : _account.domain) + L'\\' + _account.user;
    LOG_TRACE("UAC: Constructed %s: %s", local ? "local account format" : "domain\\username", ToAnsi(name).c_str());
    return name;
}

HRESULT VeltraneIdCredential::SignInAttempt::ReturnCredential() {
    _tile._lastReturnedAccount = std::move(_account);
    _answer.response = CPGSR_RETURN_CREDENTIAL_FINISHED;
    return S_OK;
}
