#include "client/server/transport.h"

#include <nlohmann/json.hpp>

#include "platform/crypto.h"
#include "platform/https_client.h"
#include "platform/text.h"

namespace transport {
namespace {

constexpr char kBasicPrefix[] = "Basic ";

std::wstring Headers(const CkString& credential) {
    std::wstring headers = L"Content-Type: application/json\r\n";
    if (credential.isEmpty()) return headers;
    headers += credential.utf8().starts_with(kBasicPrefix) ? L"Authorization" : L"X-Api-Key";
    return headers + L": " + credential.wide().c_str() + L"\r\n";
}

PostResult LoggedFailure(const std::string& operation, uint32_t code, const std::string& message) {
    LOG_SIGNED(LogError, operation, __LINE__, "%s", message.c_str());
    return {code, message};
}

}  // namespace

CkString BasicCredential(const ApiCredentials& api) {
    return CkString(kBasicPrefix + Base64Encode(AsBytes((api.token + ":" + api.key).utf8())));
}

void LogRequest(const std::string& operation, const std::string& url, const std::string& text) {
    LOG_SIGNED(LogTrace, operation, __LINE__, "POST Request: %s\n%s", url.c_str(), MaskSecrets(text).c_str());
}

PostResult Exchange(const std::string& operation, const std::string& url, const CkString& credential,
                    const std::string& body, const std::function<void(const Json&)>& readReply) {
    const std::chrono::seconds timeout(VNRegistry::ReadConnectionTimeoutSeconds());
    const auto outcome = HttpPost({Widen(url, CP_ACP), Headers(credential), body, timeout});
    if (const auto* failure = std::get_if<HttpFailure>(&outcome)) {
        LOG_SIGNED(LogError, operation, __LINE__, "HTTP POST connect_fail_error_code: %d error: %s ",
                   static_cast<int>(failure->reason), failure->text);
        return PostResult::Unreachable();
    }

    const auto& reply = std::get<HttpReply>(outcome);
    if (reply.status < 200 || reply.status > 299) {
        return LoggedFailure(operation, HTTP_STATUS_ERROR, Format("HTTP Status Code: %d", reply.status));
    }

    LOG_SIGNED(LogTrace, operation, __LINE__, "POST Response: (%d) %s\n%s", reply.status, url.c_str(),
               MaskSecrets(reply.body).c_str());
    try {
        readReply(ParseJson(reply.body));
    } catch (const Json::exception&) {  // its text quotes the body, so it stays out of the log
        return LoggedFailure(operation, HTTP_JSON_PARSE_ERROR, "Failed to parse the response JSON");
    }
    return {0, "OK"};
}

}  // namespace transport
