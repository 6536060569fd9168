#include "fido2/sign_in.h"

#include <nlohmann/json.hpp>

#include "client/log/guard.h"
#include "client/registry.h"
#include "client/util.h"
#include "fido2/dialog/webauthn_client.h"
#include "fido2/offline/cache.h"
#include "fido2/webauthn/server_calls.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kOperation = "VNWebAuthn::Authenticate";

constexpr struct {
    HRESULT hr;
    const wchar_t* text;
} kFailureTexts[] = {
    {NTE_TOKEN_KEYSET_STORAGE_FULL, L"Security key storage is full."},
    {NTE_INVALID_PARAMETER, L"Invalid authentication request."},
    {NTE_NOT_SUPPORTED, L"Requested operation is not supported."},
    {__HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), L"Requested operation is not supported."},
    {NTE_DEVICE_NOT_FOUND, L"Device not found."},
    {NTE_NOT_FOUND, L"Device not found."},
    {NTE_USER_CANCELLED, L"Authentication request canceled."},
    {E_ABORT, L"Authentication request canceled."},
    {__HRESULT_FROM_WIN32(ERROR_CANCELLED), L"Authentication request canceled."},
    {ERROR_TIMEOUT, L"Authentication request timed out."},
    {__HRESULT_FROM_WIN32(ERROR_TIMEOUT), L"Authentication request timed out."},
    {NTE_EXISTS, L"Already exists."},
};

SecurityKeyAnswer Verified() {
    return {true, {}};
}

SecurityKeyAnswer Refused(std::wstring text) {
    return {false, std::move(text)};
}

std::wstring FailureText(HRESULT hr) {
    for (const auto& row : kFailureTexts) {
        if (row.hr == hr) return row.text;
    }
    return DupWideFromNarrow(Format("Unknown error: 0x%08X (%d)", static_cast<unsigned>(hr), static_cast<int>(hr)));
}

std::wstring GetPostResultMessageW(const PostResult& result) {
    return Widen(result.error_message(), CP_THREAD_ACP);
}

CollectedClientData ClientDataFor(const ServerPublicKeyCredentialGetOptionsResponse& options) {
    CollectedClientData client_data;
    client_data.type = ClientDataType::get;
    client_data.challenge = options.challenge();
    client_data.origin = VNRegistry::ReadRegistryValueOfAnyType("FIDO2Origin", 256).value_or("");
    return client_data;
}

SecurityKeyAnswer VerifyLocally(const ServerPublicKeyCredential& credential) {
    LOG_AS(kOperation);
    LOG_INFO("Offline mode: verifying FIDO2 assertion locally");
    try {
        const Json verdict = ParseJson(VNFido2OfflineCache::VerifyAssertionLocally(credential.ToJsonString(-1)));
        if (verdict.value("status", "failed") == "ok") {
            LOG_INFO("Offline FIDO2 verification PASSED");
            return Verified();
        }
        const std::string message = verdict.value("errorMessage", "Offline verification failed.");
        LOG_ERROR("Offline FIDO2 verification failed: %s", message.c_str());
        return Refused(DupWideFromNarrow(message));
    } catch (const Json::exception& exception) {
        LOG_ERROR("Failed to parse offline verification result: %s", exception.what());
        return Refused(L"Offline security key verification failed.");
    }
}

SecurityKeyAnswer VerifyWithServer(const ServerPublicKeyCredential& credential) {
    Fido2AssertionResult call(credential);
    if (const PostResult result = call.Post(); !result.ok()) return Refused(GetPostResultMessageW(result));

    const VNWebAuthnJsonResponse& verdict = *call.response();
    if (verdict.succeeded()) return Verified();
    const bool said_nothing = verdict.status() == WebAuthnStatus::none && verdict.error_message().empty();
    return Refused(said_nothing ? L"Security key verification failed." : DupWideFromNarrow(verdict.error_message()));
}

SecurityKeyAnswer RunAssertion(const DialogHost& host, const CkString& user_name) {
    ServerPublicKeyCredentialGetOptions call;
    call.request().fido_type = FidoType::second_factor;
    call.request().username = std::string(user_name.utf8());
    const PostResult result = call.Post();
    const bool reachable = VNUtil::IsMfaServerReachable();
    if (!result.ok()) return Refused(GetPostResultMessageW(result));

    const auto* options = call.response();
    if (options == nullptr) return Refused(L"Missing options response.");
    if (options->allow_credentials().empty()) return Refused(L"No registered security keys available.");

    ServerPublicKeyCredential credential;
    const HRESULT hr =
        VNWebAuthnClient::webAuthNAuthenticatorGetAssertion(host, ClientDataFor(*options), *options, credential);
    if (hr != S_OK) return Refused(FailureText(hr));

    const bool offline = !reachable && VNFido2OfflineCache::IsOfflineFido2Enabled();
    return offline ? VerifyLocally(credential) : VerifyWithServer(credential);
}

}  // namespace

SecurityKeyAnswer VNWebAuthn::Authenticate(HINSTANCE module, HWND parent, const CkString& user_name) {
    LOG_TRACE("START");
    SecurityKeyAnswer answer = Guard(Refused(L"The security key request could not be completed."), [&] {
        return RunAssertion({module, parent}, user_name);
    });
    LOG_TRACE("END: response_msg: %s", answer.verified ? "Success!" : ToAnsi(answer.error_text).c_str());
    return answer;
}
