// Sending a push: the words of the "AutoAuthMethod" setting that ask for one, and its request.
#pragma once

#include "client/registry.h"
#include "client/server/requests.h"

// The delivery that "pushsms", "pushapp" or "pushvoice", in any case, stands for; nothing for any other word.
std::optional<PushDelivery> IsPushCommand(const CkString& word);

CkString BuildSendPushMessage(bool sent, PushDelivery delivery);

void FillPushRequest(SendPushMessageRequest& request, const CkString& user, const PushParams& params,
                     PushDelivery delivery);
