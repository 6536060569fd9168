// The events of the module's message table (resources/messages.mc), each with the category that it is raised in.
#pragma once

#include <cstdint>

namespace events {

enum Category : uint16_t { kNoCategory, kAuthentication, kConfiguration, kSecurity, kConnectivity };

struct Event {
    uint32_t id;  // the two top bits are the severity
    Category category;
};

inline constexpr Event kErrorLine{0xC00203E8, kNoCategory};
inline constexpr Event kWarningLine{0x800203E9, kNoCategory};
inline constexpr Event kInformationLine{0x400203EA, kNoCategory};

inline constexpr Event kBypassCodeUsed{0x800207D0, kSecurity};
inline constexpr Event kOfflineAttempt{0x400207D1, kSecurity};
inline constexpr Event kOfflineCacheExhausted{0x800207D2, kSecurity};
inline constexpr Event kServerUnreachable{0x800207D3, kConnectivity};
inline constexpr Event kConnectivityCheckDisabled{0x800207D4, kSecurity};
inline constexpr Event kAuthenticationFailed{0xC00207D5, kAuthentication};
inline constexpr Event kAuthenticationSucceeded{0x400207D6, kAuthentication};
inline constexpr Event kDecryptionFailed{0xC00207D7, kSecurity};
inline constexpr Event kLegacyEncryptionUsed{0x800207D8, kSecurity};
inline constexpr Event kSessionExpired{0x400207D9, kAuthentication};
inline constexpr Event kOfflineCacheInvalidated{0x800207DA, kSecurity};

}  // namespace events
