// SHA-256, AES-256-CBC and Base64, all done by Windows' own cryptography.
#pragma once

#include <windows.h>

#include <bcrypt.h>

#include <optional>
#include <string>

#include "platform/bytes.h"
#include "platform/secret.h"
#include "platform/unique_handle.h"

inline void CloseCngAlgorithm(BCRYPT_ALG_HANDLE algorithm) {
    BCryptCloseAlgorithmProvider(algorithm, 0);
}

using UniqueCngAlgorithm = UniqueHandle<BCRYPT_ALG_HANDLE, CloseCngAlgorithm>;
using UniqueCngKey = UniqueHandle<BCRYPT_KEY_HANDLE, BCryptDestroyKey>;

// CNG and DPAPI declare their inputs without const, but only read them.
inline PUCHAR CngInput(ByteView bytes) {
    return const_cast<PUCHAR>(bytes.data());
}

inline ULONG CngSize(ByteView bytes) {
    return static_cast<ULONG>(bytes.size());
}

struct CngFailure {
    const char* call;
    NTSTATUS status;
};

// Writes the 32-byte digest, or leaves `digest` alone and names the call that failed.
[[nodiscard]] std::optional<CngFailure> HashSha256(ByteView data, Bytes& digest);

// AES-256 in CBC mode with PKCS#7 padding.
struct AesKey {
    SecretBytes key;  // 32 bytes
    SecretBytes iv;   // 16 bytes
};
std::optional<SecretBytes> AesCbcEncrypt(const AesKey& key, ByteView plain);
std::optional<SecretBytes> AesCbcDecrypt(const AesKey& key, ByteView cipher);

// The standard alphabet, padded, on one line.
std::string Base64Encode(ByteView bytes);

// Both give no bytes for a text that is not in their encoding.
SecretBytes Base64Decode(std::string_view text);
SecretBytes HexDecode(std::string_view text);
