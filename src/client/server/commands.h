// The five commands of the legacy OATH endpoint. A holder serves one call: fill the request, post it, read the reply.
#pragma once

#include <type_traits>

#include "client/server/requests.h"
#include "client/server/responses.h"
#include "client/server/transport.h"

template <typename Request, typename Response>
class LegacyCommand {
public:
    Request& request() { return _request; }

    // Null unless Post was ok.
    const Response* response() const { return _response ? &*_response : nullptr; }

    PostResult Post() {
        if (_request.IsValid()) return VNHttp<Request, Response>::PostLegacyMfaServerJson(_request, _response);

        const std::string message = Format("The %s request is invalid.", Request::REQUEST_TYPE);
        if constexpr (std::is_same_v<Request, ValidateOtpRequest>) {
            LOG_AS("ValidateOtp::Post");
            LOG_WARNING("%s", message.c_str());
        }
        return {HTTP_CONNECTION_ERROR, message};
    }

private:
    Request _request;
    std::optional<Response> _response;
};

using SendOtp = LegacyCommand<SendOtpRequest, SendOtpResponse>;
using SendPushMessage = LegacyCommand<SendPushMessageRequest, SendPushMessageResponse>;
using ValidateOtp = LegacyCommand<ValidateOtpRequest, ValidateOtpResponse>;
using FindUser = LegacyCommand<FindUserRequest, FindUserResponse>;
using GetMfaServerTime = LegacyCommand<GetMfaServerTimeRequest, GetMfaServerTimeResponse>;
