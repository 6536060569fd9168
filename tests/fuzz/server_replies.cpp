// The server's JSON replies, and the copy of them that goes into the log.
#include "fuzz.h"

#include <nlohmann/json.hpp>

#include "client/log/log.h"
#include "client/server/responses.h"
#include "fido2/webauthn/client_data.h"
#include "fido2/webauthn/options.h"

namespace {

// The same masking, done on the parsed value.
void Mask(Json& value) {
    if (!value.is_structured()) return;
    for (const auto& [key, member] : value.items()) {
        if (key == "otp" || key == "offlineCodes" || key == "authnUserReqId") member = kHiddenValue;
        Mask(member);
    }
}

template <typename Response>
void Read(const Json& reply) {
    try {
        const Response response(reply);
    } catch (const Json::exception&) {
        // The transport's "Failed to parse the response JSON".
    }
}

void CheckClientData(const std::string& challenge) {
    CollectedClientData data;
    data.type = ClientDataType::get;
    data.challenge = ByteBuffer::FromBase64Url(challenge);
    Check(Json::parse(data.BuildClientDataJson())["challenge"] == challenge);
}

}  // namespace

void Fuzz(ByteView input) {
    const std::string logged = MaskSecrets(AsText(input));
    Json reply;
    try {
        reply = ParseJson(AsText(input));
    } catch (const Json::exception&) {
        Check(logged.empty() || logged == kHiddenValue || Json::accept(logged));
        return;
    }

    Read<SendPushMessageResponse>(reply);
    Read<ValidateOtpResponse>(reply);
    Read<FindUserResponse>(reply);
    Read<GetMfaServerTimeResponse>(reply);
    Read<ServerPublicKeyCredentialGetOptionsResponse>(reply);
    if (reply.contains("challenge")) CheckClientData(GetStringOrDefault(reply["challenge"]));

    Mask(reply);
    Check(Json::parse(logged) == reply);
}
