// A worker's CTAPHID transfers: the channel set-up, and one request with its reply.
#include <algorithm>
#include <random>

#include "client/log/guard.h"
#include "fido2/usb/usb_device_processor.h"

namespace {

constexpr std::string_view kSending = "UsbDeviceProcessor::SendCtapHidCommand";
constexpr size_t kNonceSize = 8;
constexpr size_t kInitReplySize = 17;  // the nonce, the channel, and five bytes of versions and capabilities
constexpr DWORD kPauseBeforeInitMs = 50;
constexpr DWORD kPauseBeforeRetryMs = 200;
constexpr DWORD kDeviceHardwareError = 483;  // ERROR_DEVICE_HARDWARE_ERROR

// The nonce only tells our INIT reply from another program's; it protects nothing.
Bytes DrawNonce() {
    static std::mutex mutex;
    const std::scoped_lock lock(mutex);
    static std::mt19937 generator{std::random_device{}()};
    Bytes nonce(kNonceSize);
    std::ranges::generate(nonce, [] { return static_cast<uint8_t>(generator()); });
    return nonce;
}

struct ReplyFailure {
    DWORD code;
    const char* text;
};

std::optional<ReplyFailure> FailureOf(CtapHidReassembler::Step step) {
    using enum CtapHidReassembler::Step;
    switch (step) {
        case wrong_channel:
            return ReplyFailure{ERROR_INVALID_DATA, "Response channel ID mismatch"};
        case impossible_length:
            return ReplyFailure{ERROR_INVALID_DATA, "Response length exceeds the largest CTAPHID message"};
        case bad_continuation:
            return ReplyFailure{ERROR_INVALID_DATA, "Invalid continuation packet"};
        case device_error:
            return ReplyFailure{kDeviceHardwareError, "Device returned error response"};
        default:
            return std::nullopt;
    }
}

}  // namespace

bool UsbDeviceProcessor::InitializeChannel() {
    const char* path = device_.path.c_str();
    Bytes nonce;
    try {
        nonce = DrawNonce();
    } catch (...) {
        LOG_KEY(LOG_ERROR, "Failed to generate secure nonce: %s", CaughtExceptionText());
        return false;
    }
    LOG_KEY(LOG_TRACE, "Starting CTAPHID_INIT handshake for device: %s", path);
    channel_id_ = kBroadcastChannel;
    Sleep(kPauseBeforeInitMs);

    LOG_KEY(LOG_TRACE, "Sending CTAPHID_INIT with nonce: %s", ToHex(nonce).c_str());
    Bytes reply;
    if (SendCtapHidCommand(CTAPHID_INIT, nonce, reply) != ERROR_SUCCESS) {
        LOG_KEY(LOG_WARNING, "CTAPHID_INIT failed, retrying once");
        Sleep(kPauseBeforeRetryMs);
        if (SendCtapHidCommand(CTAPHID_INIT, nonce, reply) != ERROR_SUCCESS) {
            LOG_KEY(LOG_ERROR, "CTAPHID_INIT failed after retry");
            return false;
        }
    }
    if (reply.size() < kInitReplySize) {
        LOG_KEY(LOG_ERROR, "CTAPHID_INIT response too short (%zu bytes) for device: %s", reply.size(), path);
        return false;
    }
    if (!std::ranges::equal(nonce, ByteView(reply).first(kNonceSize))) {
        LOG_KEY(LOG_ERROR, "CTAPHID_INIT nonce mismatch for device: %s", path);
        return false;
    }

    std::copy_n(reply.begin() + kNonceSize, channel_id_.size(), channel_id_.begin());
    LOG_KEY(LOG_TRACE, "CTAPHID_INIT handshake completed successfully with assigned channel %s",
            ToHex(channel_id_).c_str());
    return true;
}

// With the result 0, `reply` holds at least one byte.
DWORD UsbDeviceProcessor::SendCtapHidCommand(CtapHidCommand command, ByteView payload, Bytes& reply) {
    LOG_KEY(LOG_TRACE, "START");
    if (payload.size() > kMaxCtapHidPayload) {
        LOG_KEY(LOG_ERROR, "Payload too large: %zu bytes (max: %zu)", payload.size(), kMaxCtapHidPayload);
        return ERROR_INVALID_PARAMETER;
    }
    try {
        LOG_KEY(LOG_TRACE, "REQUEST: command: 0x%02X data(0x%04zX): %s", command, payload.size(),
                ToHex(payload).c_str());
        const DWORD result = WriteMessage(command, payload);
        return result != ERROR_SUCCESS ? result : ReadMessage(reply);
    } catch (...) {
        LOG_KEY(LOG_ERROR, "Exception in SendCtapHidCommand: %s", CaughtExceptionText());
        return ERROR_OPERATION_ABORTED;
    }
}

DWORD UsbDeviceProcessor::WriteMessage(CtapHidCommand command, ByteView payload) {
    LOG_AS(kSending);
    const std::vector<HidReport> packets = FrameCtapHidMessage(channel_id_, command, payload);
    LOG_KEY(LOG_TRACE, "SEND_INIT_PKT: %s", DescribeInitPacket(packets[0]).c_str());
    if (!WriteHidReport(device_handle_.get(), packets[0])) {
        LOG_KEY(LOG_ERROR, "Failed to write initial packet");
        return ERROR_WRITE_FAULT;
    }

    int sequence = 0;
    for (const HidReport& packet : std::span(packets).subspan(1)) {
        if (interrupted()) {
            LOG_KEY(LOG_INFO, "Operation cancelled during continuation packet sending");
            return ERROR_OPERATION_ABORTED;
        }
        LOG_KEY(LOG_TRACE, "SEND_CONT_PKT: %s", DescribeContinuationPacket(packet).c_str());
        if (!WriteHidReport(device_handle_.get(), packet)) {
            LOG_KEY(LOG_ERROR, "Failed to write continuation packet %d", sequence);
            return ERROR_WRITE_FAULT;
        }
        ++sequence;
    }
    return ERROR_SUCCESS;
}

// There is no overall deadline: a key sends keep-alives for as long as it waits for the touch.
DWORD UsbDeviceProcessor::ReadMessage(Bytes& reply) {
    LOG_AS(kSending);
    using Step = CtapHidReassembler::Step;
    CtapHidReassembler message(channel_id_);
    for (Step step = Step::partial; step != Step::complete;) {
        HidReport packet;
        if (const DWORD result = ReadPacket(message, packet)) return result;

        step = message.Take(packet);
        if (step == Step::user_presence_needed) AskForTouchOnce();
        if (step == Step::processing) LOG_KEY(LOG_TRACE, "Device processing request");
        if (const auto failure = FailureOf(step)) {
            LOG_KEY(LOG_ERROR, "%s", failure->text);
            return failure->code;
        }
    }

    LOG_KEY(LOG_TRACE, "RESPONSE: data(0x%04zX): %s", message.payload().size(), ToHex(message.payload()).c_str());
    if (message.payload().empty()) {
        LOG_KEY(LOG_ERROR, "Empty response from device");
        return ERROR_NO_DATA;
    }
    reply = message.payload();
    return ERROR_SUCCESS;
}

DWORD UsbDeviceProcessor::ReadPacket(const CtapHidReassembler& message, HidReport& packet) {
    LOG_AS(kSending);
    const bool continuation = message.started();
    if (interrupted()) {
        LOG_KEY(LOG_INFO, "%s",
                continuation ? "Operation cancelled during continuation packet reading"
                             : "Operation cancelled during HID command processing");
        return ERROR_OPERATION_ABORTED;
    }

    const bool read = ReadHidReport(device_handle_.get(), packet);
    if (read && continuation) {
        LOG_KEY(LOG_TRACE, "RECV_CONT_PKT: %s", DescribeContinuationPacket(packet).c_str());
    } else if (read) {
        LOG_KEY(LOG_TRACE, "RECV_INIT_PKT: %s", DescribeInitPacket(packet).c_str());
    } else if (continuation) {
        LOG_KEY(LOG_ERROR, "Failed to read continuation packet %d", message.next_sequence());
    } else {
        LOG_KEY(LOG_ERROR, "Failed to read response packet");
    }
    return read ? ERROR_SUCCESS : ERROR_READ_FAULT;
}
