#include "fido2/usb/ctaphid.h"

#include <algorithm>

#include "platform/format.h"

namespace {

// Both kinds of packet begin with the channel. An initialisation packet goes on with the command and the length, a
// continuation packet with its sequence number.
constexpr size_t kChannelSize = 4;
constexpr size_t kCommandOffset = 4;
constexpr size_t kLengthOffset = 5;
constexpr size_t kLengthSize = 2;
constexpr size_t kInitDataOffset = 7;
constexpr size_t kSequenceOffset = 4;
constexpr size_t kContinuationDataOffset = 5;
constexpr uint8_t kInitPacketBit = 0x80;

enum KeepAliveStatus : uint8_t { kProcessing = 1, kUserPresenceNeeded = 2 };

// The header, and as much as fits from the front of `rest`.
HidReport NextPacket(const ChannelId& channel, ByteView header, ByteView& rest) {
    HidReport packet{};
    const ByteView data = rest.first(std::min(rest.size(), kHidReportSize - channel.size() - header.size()));
    auto* out = packet.data();
    for (const ByteView part : {ByteView(channel), header, data}) out = std::ranges::copy(part, out).out;
    rest = rest.subspan(data.size());
    return packet;
}

}  // namespace

std::vector<HidReport> FrameCtapHidMessage(const ChannelId& channel, CtapHidCommand command, ByteView payload) {
    Bytes header{static_cast<uint8_t>(command | kInitPacketBit)};
    AppendBigEndian(header, payload.size(), kLengthSize);

    std::vector<HidReport> packets{NextPacket(channel, header, payload)};
    for (uint8_t sequence = 0; !payload.empty(); ++sequence) {
        packets.push_back(NextPacket(channel, {&sequence, 1}, payload));
    }
    return packets;
}

std::string DescribeInitPacket(const HidReport& packet) {
    const ByteView bytes = packet;
    return Format("%s %02X %02X%02X %s", ToHex(bytes.first(kChannelSize)).c_str(), packet[kCommandOffset],
                  packet[kLengthOffset], packet[kLengthOffset + 1], ToHex(bytes.subspan(kInitDataOffset)).c_str());
}

std::string DescribeContinuationPacket(const HidReport& packet) {
    const ByteView bytes = packet;
    return Format("%s %02X %s", ToHex(bytes.first(kChannelSize)).c_str(), packet[kSequenceOffset],
                  ToHex(bytes.subspan(kContinuationDataOffset)).c_str());
}

CtapHidReassembler::Step CtapHidReassembler::Take(const HidReport& packet) {
    const ByteView bytes = packet;
    const bool on_channel = std::ranges::equal(bytes.first(kChannelSize), channel_);
    if (started_) {
        if (!on_channel || packet[kSequenceOffset] != next_sequence_) return Step::bad_continuation;
        ++next_sequence_;
        return TakeData(bytes.subspan(kContinuationDataOffset));
    }

    if (!on_channel) return Step::wrong_channel;
    const int command = packet[kCommandOffset] & ~kInitPacketBit;
    if (command == CTAPHID_ERROR) return Step::device_error;
    if (command == CTAPHID_KEEPALIVE) {
        if (packet[kInitDataOffset] == kUserPresenceNeeded) return Step::user_presence_needed;
        return packet[kInitDataOffset] == kProcessing ? Step::processing : Step::partial;
    }

    length_ = ReadBigEndian(bytes.subspan(kLengthOffset, kLengthSize));
    if (length_ > kMaxCtapHidPayload) return Step::impossible_length;
    started_ = true;
    payload_.reserve(length_);
    return TakeData(bytes.subspan(kInitDataOffset));
}

CtapHidReassembler::Step CtapHidReassembler::TakeData(ByteView data) {
    Append(payload_, data.first(std::min(data.size(), length_ - payload_.size())));
    return payload_.size() == length_ ? Step::complete : Step::partial;
}
