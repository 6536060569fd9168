// The bytes that open a CTAP2 request and a CTAP2 reply.
#pragma once

#include <cstdint>

inline constexpr uint8_t kAuthenticatorGetAssertion = 0x02;
inline constexpr uint8_t kAuthenticatorGetInfo = 0x04;

// The statuses that the code tells apart.
enum CtapStatusCode : uint8_t {
    CTAP2_OK = 0x00,
    CTAP2_ERR_INVALID_CREDENTIAL = 0x22,
    CTAP2_ERR_OPERATION_DENIED = 0x27,
    CTAP2_ERR_INVALID_OPTION = 0x2C,
    CTAP2_ERR_NO_CREDENTIALS = 0x2E,
};

// The name of an error status, for the log; "CTAP_ERR_UNKNOWN" for any other byte.
const char* CtapStatusName(uint8_t status);
