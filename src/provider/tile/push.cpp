#include "provider/tile/push.h"

#include <algorithm>

#include "client/offline/client_lib.h"

namespace {

struct PushKind {
    const char* word;
    PushDelivery delivery;
    const char* sent;
    const char* notSent;
};

constexpr PushKind kPushKinds[] = {
    {"pushsms", PushDelivery::sms,
     "Verification SMS pushed to your mobile. Review the SMS request on your mobile, Reply Y, wait for confirmation on "
     "your mobile, and then proceed logging in.",
     "Push SMS Failed-"},
    {"pushapp", PushDelivery::app,
     "Verification pushed to your mobile. Approve the request on your mobile, click Ok and then proceed logging in.",
     "Push App Failed-"},
    {"pushvoice", PushDelivery::voice,
     "Call made to your phone. Approve the request on your phone, click OK and then proceed logging in.",
     "Push Voice Failed-"},
};

}  // namespace

std::optional<PushDelivery> IsPushCommand(const CkString& word) {
    for (const PushKind& kind : kPushKinds) {
        if (word.EqualsIgnoreCase(kind.word)) return kind.delivery;
    }
    return std::nullopt;
}

CkString BuildSendPushMessage(bool sent, PushDelivery delivery) {
    const PushKind& kind = *std::ranges::find(kPushKinds, delivery, &PushKind::delivery);
    return sent ? kind.sent : CkString(kind.notSent) + "VN Error: " + g_LastErrorMessage;
}

void FillPushRequest(SendPushMessageRequest& request, const CkString& user, const PushParams& params,
                     PushDelivery delivery) {
    request.username = std::string(user.utf8());
    request.authn_account = std::string(user.utf8());
    request.app_name = std::string(params.appName.utf8());
    request.authn_reason = std::string(params.reason.utf8());
    request.rp = std::string(params.relyingPartyUrl.utf8());
    request.delivery_method = delivery;
}
