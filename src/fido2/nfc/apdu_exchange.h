// One command and its whole answer over ISO 7816-4: command chaining out, GET RESPONSE back. Knows no card handle.
#pragma once

#include <functional>

#include "fido2/ctap/apdu.h"

// A card that goes on past either bound would otherwise hold the logon screen for ever.
inline constexpr size_t kMaxApduAnswerSize = 65536;
inline constexpr int kMaxGetResponseRounds = 256;

inline constexpr uint32_t kApduInternalError = 0x80100001;   // SCARD_F_INTERNAL_ERROR
inline constexpr uint32_t kApduAnswerTooLong = 0x80100008;   // SCARD_E_INSUFFICIENT_BUFFER
inline constexpr uint32_t kApduCommandTooLong = 0x80100004;  // SCARD_E_INVALID_PARAMETER: nothing was sent

// Sends one frame and gives the card's answer. Returns a PC/SC code.
using ApduTransmitter = std::function<uint32_t(ByteView frame, Bytes& answer)>;

// 0 when the card answered, whatever its status word; otherwise a PC/SC code.
uint32_t ExchangeApdu(const ApduCommand& command, const ApduTransmitter& transmitter, ApduResponse& response);
