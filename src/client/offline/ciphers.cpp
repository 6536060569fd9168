// How the offline caches are encrypted: DPAPI in machine scope, and the legacy AES form that is still read.
#include <windows.h>

#include <dpapi.h>

#include "client/build_settings.h"
#include "client/log/log.h"
#include "client/util.h"
#include "platform/crypto.h"

namespace {

constexpr DWORD kDpapiFlags = CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN;

DATA_BLOB InputBlob(ByteView bytes) {
    return {CngSize(bytes), CngInput(bytes)};
}

// What DPAPI returns.
struct OutputBlob : DATA_BLOB {
    OutputBlob() : DATA_BLOB{} {}
    OutputBlob(const OutputBlob&) = delete;
    ~OutputBlob() {
        if (pbData != nullptr) Wipe(pbData, cbData);
        LocalFree(pbData);
    }

    ByteView bytes() const { return {pbData, cbData}; }
};

AesKey LegacyKey(const CkString& keyHex) {
    return {HexDecode(keyHex.utf8()), HexDecode(build_settings::kLegacyIvHex)};
}

std::optional<SecretString> DecryptWithDpapi(std::string_view text) {
    LOG_AS("VNUtil::DecryptFromCache");
    const SecretBytes bytes = Base64Decode(text);
    if (bytes.empty()) {
        LOG_ERROR("Base64 decode failed for DPAPI. Trying legacy Dec256 fallback.");
        return std::nullopt;
    }

    DATA_BLOB input = InputBlob(bytes);
    DATA_BLOB entropy = InputBlob(AsBytes(build_settings::kDpapiEntropy));
    OutputBlob plain;
    if (!CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr, kDpapiFlags, &plain)) {
        LOG_ERROR("DPAPI decrypt failed (Error: %lu). Trying legacy Dec256 fallback.", GetLastError());
        return std::nullopt;
    }
    LOG_TRACE("DPAPI decrypt succeeded");
    return SecretString(AsText(plain.bytes()));
}

std::optional<SecretString> DecryptWithLegacyKeys(std::string_view text) {
    LOG_AS("VNUtil::DecryptFromCache");
    if (const auto runTimeKey = VNUtil::Brownie()) {
        LOG_TRACE("Legacy fallback: brownie key derived.");
        if (auto plain = VNUtil::Dec256(text, *runTimeKey)) return plain;
    }
    LOG_ERROR("Legacy fallback: brownie failed or Dec256 failed, trying wren.");
    return VNUtil::Dec256(text, build_settings::kLegacyKeyHex);
}

}  // namespace

std::optional<std::string> VNUtil::EncryptForCache(std::string_view text) {
    LOG_TRACE("START");
    DATA_BLOB input = InputBlob(AsBytes(text));
    DATA_BLOB entropy = InputBlob(AsBytes(build_settings::kDpapiEntropy));
    OutputBlob cipher;
    if (!CryptProtectData(&input, L"VeltraneId Offline Cache", &entropy, nullptr, nullptr, kDpapiFlags, &cipher)) {
        LOG_ERROR("CryptProtectData failed. Error: %lu", GetLastError());
        return std::nullopt;
    }
    LOG_TRACE("END (success=%s)", "true");
    return Base64Encode(cipher.bytes());
}

std::optional<SecretString> VNUtil::DecryptFromCache(std::string_view text) {
    LOG_TRACE("START");
    if (text.empty()) {
        LOG_ERROR("empty ciphertext");
        return std::nullopt;
    }
    if (auto plain = DecryptWithDpapi(text)) return plain;
    if (auto plain = DecryptWithLegacyKeys(text)) {
        LOG_TRACE("Legacy Dec256 fallback succeeded");
        return plain;
    }
    LOG_EVENT(events::kDecryptionFailed, "All decryption methods failed");
    return std::nullopt;
}

std::optional<std::string> VNUtil::Enc256(std::string_view plain, const CkString& keyHex) {
    const auto cipher = AesCbcEncrypt(LegacyKey(keyHex), AsBytes(plain));
    return cipher ? std::optional(Base64Encode(*cipher)) : std::nullopt;
}

std::optional<SecretString> VNUtil::Dec256(std::string_view cipherText, const CkString& keyHex) {
    const auto plain = AesCbcDecrypt(LegacyKey(keyHex), Base64Decode(cipherText));
    return plain ? std::optional(SecretString(AsText(*plain))) : std::nullopt;
}

std::optional<CkString> VNUtil::Brownie() {
    const auto computerName = GetLocalComputerName();
    if (!computerName) {
        LOG_ERROR("GetLocalComputerName() failed. See GetLocalComputerName() error.");
        return std::nullopt;
    }
    return Sha256(CkString(*computerName).ansi().view(), DigestEncoding::hex);
}
