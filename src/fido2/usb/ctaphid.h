// CTAPHID framing: a message as 64-byte reports, and back. Knows no device handle.
#pragma once

#include <array>
#include <vector>

#include "platform/bytes.h"

inline constexpr size_t kHidReportSize = 64;
inline constexpr size_t kMaxCtapHidPayload = 7609;  // one initialisation packet and 128 continuation packets

using HidReport = std::array<uint8_t, kHidReportSize>;
using ChannelId = std::array<uint8_t, 4>;  // in wire order

inline constexpr ChannelId kBroadcastChannel = {0xFF, 0xFF, 0xFF, 0xFF};

enum CtapHidCommand : uint8_t {
    CTAPHID_MSG = 0x03,
    CTAPHID_INIT = 0x06,
    CTAPHID_CBOR = 0x10,
    CTAPHID_KEEPALIVE = 0x3B,
    CTAPHID_ERROR = 0x3F,
};

// `payload` holds at most kMaxCtapHidPayload bytes.
std::vector<HidReport> FrameCtapHidMessage(const ChannelId& channel, CtapHidCommand command, ByteView payload);

// A packet's fields in hexadecimal, for the log.
std::string DescribeInitPacket(const HidReport& packet);
std::string DescribeContinuationPacket(const HidReport& packet);

// Puts one reply together from the reports that a key sends.
class CtapHidReassembler {
public:
    enum class Step {
        // More reports are to come.
        partial,
        processing,
        user_presence_needed,
        // The end, one way or another.
        complete,
        wrong_channel,
        device_error,
        impossible_length,
        bad_continuation,
    };

    explicit CtapHidReassembler(const ChannelId& channel) : channel_(channel) {}

    Step Take(const HidReport& packet);

    // True once the reply's first packet is in.
    bool started() const { return started_; }
    uint8_t next_sequence() const { return next_sequence_; }
    const Bytes& payload() const { return payload_; }

private:
    Step TakeData(ByteView data);

    ChannelId channel_;
    bool started_ = false;
    uint8_t next_sequence_ = 0;
    size_t length_ = 0;
    Bytes payload_;
};
