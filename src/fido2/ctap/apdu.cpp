#include "fido2/ctap/apdu.h"

namespace {

constexpr size_t kMaxShortData = 0xFF;
constexpr size_t kMaxExtendedData = 0xFFFF;
constexpr size_t kStatusWordSize = 2;

Bytes Frame(uint8_t cla, const ApduHeader& header, size_t lc_width, ByteView data, size_t le_width) {
    Bytes frame{cla, header.ins, header.p1, header.p2};
    AppendBigEndian(frame, data.size(), lc_width);
    Append(frame, data);
    AppendBigEndian(frame, 0, le_width);  // "as much as you have"
    return frame;
}

}  // namespace

std::vector<Bytes> ApduCommand::Serialize() const {
    std::vector<Bytes> frames;
    if (extended) {
        if (data.size() <= kMaxExtendedData) frames.push_back(Frame(header.cla, header, 3, data, 2));
        return frames;
    }

    ByteView rest = data;
    for (; rest.size() > kMaxShortData; rest = rest.subspan(kMaxShortData)) {
        frames.push_back(Frame(kClassChained, header, 1, rest.first(kMaxShortData), 0));
    }
    frames.push_back(Frame(header.cla, header, 1, rest, 1));
    return frames;
}

ApduResponse ApduResponse::Split(ByteView answer) {
    if (answer.size() < kStatusWordSize) return {};
    return {ToBytes(answer.first(answer.size() - kStatusWordSize)),
            static_cast<uint16_t>(ReadBigEndian(answer.last(kStatusWordSize)))};
}
