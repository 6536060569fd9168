// What every test file uses.
#pragma once

#include "rig/machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rig/hex.h"

using namespace rig;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

using Settings = std::map<std::string, std::string>;

inline void Configure(Machine& machine, const Settings& settings) {
    for (const auto& [name, text] : settings) machine.registry.Set(name, text);
}

// Event ids as an administrator's tools see them, spelt out apart from the product's own table.
inline constexpr DWORD kBypassUsed = 0x800207D0;
inline constexpr DWORD kOfflineAttempt = 0x400207D1;
inline constexpr DWORD kCacheExhausted = 0x800207D2;
inline constexpr DWORD kUnreachable = 0x800207D3;
inline constexpr DWORD kProbeDisabled = 0x800207D4;
inline constexpr DWORD kFailed = 0xC00207D5;
inline constexpr DWORD kSucceeded = 0x400207D6;
inline constexpr DWORD kUndecryptable = 0xC00207D7;
inline constexpr DWORD kLegacyCipher = 0x800207D8;
inline constexpr DWORD kSessionOver = 0x400207D9;
inline constexpr DWORD kCacheInvalidated = 0x800207DA;

// For tests that link the product's code.
class UnitTest : public testing::Test {
protected:
    Machine machine{GetModuleHandleW(nullptr)};
    PrivateRegistry& registry = machine.registry;
    ImportOverrides faults{GetModuleHandleW(nullptr)};
};
