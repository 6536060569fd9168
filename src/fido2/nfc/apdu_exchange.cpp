#include "fido2/nfc/apdu_exchange.h"

#include "client/log/log.h"
#include "fido2/nfc/apdu_breakdown.h"

namespace {

constexpr std::string_view kOperation = "NfcAuthenticator::Send";
constexpr uint8_t kSw1MoreData = 0x61;

// Keys expect the class byte 0x80 here, not ISO's 0x00.
constexpr uint8_t kGetResponse[] = {0x80, 0xC0, 0x00, 0x00, 0x00};

// `call` names the transmission in the log.
uint32_t Transmit(const ApduTransmitter& transmitter, const char* call, ByteView frame, Bytes& answer) {
    LOG_AS(kOperation);
    try {
        const uint32_t code = transmitter(frame, answer);
        if (code != 0) LOG_ERROR("%s failed: 0x%08X (%d)", call, code, static_cast<int32_t>(code));
        return code;
    } catch (unsigned long code) {
        LOG_ERROR("Exception thrown from %s: 0x%08lX", call, code);
        return static_cast<uint32_t>(code);
    } catch (...) {
        LOG_ERROR("Unknown exception thrown from %s", call);
        return kApduInternalError;
    }
}

uint32_t CollectRestOfAnswer(const ApduTransmitter& transmitter, ApduResponse& response) {
    LOG_AS(kOperation);
    for (int round = 1; response.sw >> 8 == kSw1MoreData; ++round) {
        Bytes answer;
        if (const uint32_t code = Transmit(transmitter, "SCardTransmit (get response)", kGetResponse, answer)) {
            return code;
        }
        LogFrameBreakdowns(answer, __LINE__);

        const ApduResponse part = ApduResponse::Split(answer);
        Append(response.data, part.data);
        response.sw = part.sw;
        const bool wants_more = response.sw >> 8 == kSw1MoreData;
        if ((wants_more && round == kMaxGetResponseRounds) || response.data.size() > kMaxApduAnswerSize) {
            LOG_ERROR("The card's answer does not end: %zu bytes after %d rounds", response.data.size(), round);
            return kApduAnswerTooLong;
        }
    }
    return 0;
}

}  // namespace

uint32_t ExchangeApdu(const ApduCommand& command, const ApduTransmitter& transmitter, ApduResponse& response) {
    LOG_AS(kOperation);
    const std::vector<Bytes> frames = command.Serialize();
    if (frames.empty()) {
        LOG_ERROR("The command is too long for one frame: %zu bytes", command.data.size());
        return kApduCommandTooLong;
    }

    ApduResponse latest;
    for (const Bytes& frame : frames) {
        LOG_TRACE("apdu command: %s", ToHex(frame).c_str());
        LogFrameBreakdowns(frame, __LINE__);

        Bytes answer;
        if (const uint32_t code = Transmit(transmitter, "SCardTransmit", frame, answer)) return code;
        LOG_TRACE("apdu response: %s", ToHex(answer).c_str());
        LogFrameBreakdowns(answer, __LINE__);

        latest = ApduResponse::Split(answer);
        if (frame[0] == kClassChained) {
            if (latest.sw != SW_NO_ERROR) break;
        } else if (const uint32_t code = CollectRestOfAnswer(transmitter, latest)) {
            return code;
        }
    }
    response = std::move(latest);
    return 0;
}
