#include "fido2/nfc/apdu_breakdown.h"

#include "client/log/log.h"

namespace {

constexpr std::string_view kOperation = "NfcAuthenticator::Send";
constexpr size_t kLcOffset = 4;
constexpr size_t kDataOffset = 5;
constexpr size_t kCtapHidHeaderSize = 7;
constexpr size_t kMinU2fFrameSize = 7;

std::string HeaderText(ByteView frame) {
    std::string text = Format("CLA=0x%02X, INS=0x%02X, P1=0x%02X, P2=0x%02X", frame[0], frame[1], frame[2], frame[3]);
    if (frame.size() > kLcOffset) text += Format(", Lc=0x%02X", frame[kLcOffset]);
    return text;
}

std::string DataText(ByteView data) {
    std::string text = ", Data=";
    for (const uint8_t byte : data) text += Format("0x%02X ", byte);
    return text;
}

void LogCtapHidBreakdown(ByteView frame, int line) {
    if (frame.size() < kCtapHidHeaderSize) return;
    const std::string text = Format("CID=0x%s, CMD=0x%02X, LEN=0x%s", ToHex(frame.first(4)).c_str(), frame[4],
                                    ToHex(frame.subspan(5, 2)).c_str());
    LOG_SIGNED(LogTrace, kOperation, line, "CTAPHID breakdown: %s", text.c_str());
}

void LogU2fBreakdown(ByteView frame, int line) {
    if (frame.size() < kMinU2fFrameSize || frame[0] != 0x00 || (frame[1] != 0x02 && frame[1] != 0x03)) return;
    const std::string text = "U2F: " + HeaderText(frame) + Format(", Le=0x%02X", frame.back()) +
                             DataText(frame.subspan(kDataOffset, frame.size() - kDataOffset - 1));
    LOG_SIGNED(LogTrace, kOperation, line, "U2F breakdown: %s", text.c_str());
}

void LogApduBreakdown(ByteView frame, int line) {
    if (frame.size() < kLcOffset) return;
    std::string text = HeaderText(frame);
    if (frame.size() > kDataOffset && frame.size() > kDataOffset + frame[kLcOffset]) {
        const ByteView data = frame.subspan(kDataOffset, frame[kLcOffset]);
        text += DataText(data) + Format(", Le=0x%02X", frame[kDataOffset + data.size()]);
    }
    LOG_SIGNED(LogTrace, kOperation, line, "APDU breakdown: %s", text.c_str());
}

}  // namespace

void LogFrameBreakdowns(ByteView frame, int line) {
    if (!IsLogLevelEnabled('T')) return;
    LogApduBreakdown(frame, line);
    LogCtapHidBreakdown(frame, line);
    LogU2fBreakdown(frame, line);
}
