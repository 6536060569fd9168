// ISO 7816-4 commands and answers, as keys on NFC readers and U2F keys on USB speak them.
#pragma once

#include <vector>

#include "platform/bytes.h"

class ServerPublicKeyCredentialDescriptor;

enum StatusWord : uint16_t {
    SW_NO_ERROR = 0x9000,
    SW_WRONG_LENGTH = 0x6700,
    SW_CONDITIONS_NOT_SATISFIED = 0x6985,  // U2F: the key waits for a touch
    SW_COMMAND_NOT_ALLOWED = 0x6986,       // U2F: the key wants CTAP2
    SW_WRONG_DATA = 0x6A80,                // U2F: the key does not know this key handle
};

// The class byte of every frame of a chain but the last.
inline constexpr uint8_t kClassChained = 0x90;

struct ApduHeader {
    uint8_t cla;
    uint8_t ins;
    uint8_t p1;
    uint8_t p2;
};

inline constexpr ApduHeader kSelectByName{0x00, 0xA4, 0x04, 0x00};
inline constexpr ApduHeader kNfcCtapMessage{0x80, 0x10, 0x00, 0x00};
inline constexpr ApduHeader kU2fAuthenticate{0x00, 0x02, 0x03, 0x00};  // P1: enforce user presence and sign

struct ApduCommand {
    ApduHeader header;
    Bytes data;
    bool extended = true;
    const ServerPublicKeyCredentialDescriptor* descriptor = nullptr;  // the one credential it was built for, if any

    // The frames in sending order: an extended one, a short one, or a chain of short ones. None for more data than an
    // extended frame holds.
    std::vector<Bytes> Serialize() const;
};

struct ApduResponse {
    Bytes data;
    uint16_t sw = 0;

    // An answer too short for a status word gives the status word 0.
    static ApduResponse Split(ByteView answer);
};
