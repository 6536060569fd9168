// VNHttp, the one way in which a request reaches the MFA server and its reply becomes an object.
#pragma once

#include <functional>
#include <optional>

#include "client/log/log.h"
#include "client/registry.h"
#include "client/server/address.h"
#include "client/server/json_text.h"
#include "client/server/post_result.h"

// The part of VNHttp that does not depend on its two types. `operation` is the name that its log lines carry.
namespace transport {

CkString BasicCredential(const ApiCredentials& api);
void LogRequest(const std::string& operation, const std::string& url, const std::string& text);
PostResult Exchange(const std::string& operation, const std::string& url, const CkString& credential,
                    const std::string& body, const std::function<void(const Json&)>& readReply);

}  // namespace transport

// `response` is set exactly when the result is ok. A failure of the network, the status or the reply is a result. A
// failure on this side, such as a text that is not UTF-8, is an exception, so that it cannot pass for "offline".
template <typename Request, typename Response>
class VNHttp {
public:
    // A command of the legacy OATH endpoint, which wants the credential both in a header and in the body.
    static PostResult PostLegacyMfaServerJson(Request& request, std::optional<Response>& response) {
        const std::string operation = Start("PostLegacyMfaServerJson");
        const auto url = BuildMfaUrl(GetMfaServer(), "/AuthServer/REST/OATH/OATHServer.aspx");
        if (!url) return PostResult::Unreachable();

        const ApiCredentials api = VNRegistry::ReadApiCredentials();
        transport::LogRequest(operation, *url, request.ToJsonString(2));
        request.login_name = std::string(api.token.utf8());
        request.login_key = std::string(api.key.utf8());
        return PostJson(*url, transport::BasicCredential(api), request, response);
    }

    // A call of the FIDO2 API, at the path that the request's type names.
    static PostResult PostMfaServerJson(const Request& request, std::optional<Response>& response) {
        const std::string operation = Start("PostMfaServerJson");
        const std::string host = GetMfaServer(255);
        const auto url = BuildMfaUrl(host, Request::kEndpointPath);
        if (host.empty() || !url) return PostResult::Unreachable();

        const ApiCredentials api = VNRegistry::ReadApiCredentials();
        transport::LogRequest(operation, *url, request.ToJsonString(2));
        return PostJson(*url, api.token + "." + api.key, request, response);
    }

    static PostResult PostJson(const std::string& url, const CkString& credential, const Request& request,
                               std::optional<Response>& response) {
        const std::string operation = Start("PostJson");
        return transport::Exchange(operation, url, credential, request.ToJsonString(-1),
                                   [&](const Json& reply) { response.emplace(reply); });
    }

private:
    static std::string Start(const char* method) {
        std::string operation =
            Format("VNHttp<class %s,class %s>::%s", Request::kClassName, Response::kClassName, method);
        LOG_SIGNED(LogTrace, operation, __LINE__, "START");
        return operation;
    }
};
