#include "platform/crypto.h"

#include <wincrypt.h>

#include <stdexcept>

namespace {

constexpr size_t kSha256Size = 32;
constexpr size_t kAesKeySize = 32;
constexpr size_t kAesBlockSize = 16;

// `transform` is BCryptEncrypt or BCryptDecrypt.
std::optional<SecretBytes> RunAesCbc(decltype(&BCryptEncrypt) transform, const AesKey& key, ByteView input,
                                     ULONG flags) {
    if (key.key.size() != kAesKeySize || key.iv.size() != kAesBlockSize) return std::nullopt;

    UniqueCngAlgorithm algorithm;
    UniqueCngKey cngKey;
    wchar_t mode[] = BCRYPT_CHAIN_MODE_CBC;
    if (BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_AES_ALGORITHM, nullptr, 0) < 0 ||
        BCryptSetProperty(algorithm.get(), BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode), sizeof mode, 0) < 0 ||
        BCryptGenerateSymmetricKey(algorithm.get(), cngKey.put(), nullptr, 0, CngInput(key.key), kAesKeySize, 0) < 0) {
        return std::nullopt;
    }

    SecretBytes iv = key.iv;  // CNG writes to it
    SecretBytes output(input.size() + kAesBlockSize);
    ULONG written = 0;
    if (transform(cngKey.get(), CngInput(input), CngSize(input), nullptr, iv.data(), CngSize(iv), output.data(),
                  CngSize(output), &written, flags) < 0) {
        return std::nullopt;
    }
    output.resize(written);
    return output;
}

SecretBytes Decode(std::string_view text, DWORD encoding) {
    if (text.empty()) return {};  // to Windows, a length of 0 means "look for the terminator"
    const auto length = static_cast<DWORD>(text.size());
    SecretBytes bytes(length);
    DWORD size = length;
    if (!CryptStringToBinaryA(text.data(), length, encoding, bytes.data(), &size, nullptr, nullptr)) return {};
    bytes.resize(size);
    return bytes;
}

}  // namespace

std::optional<CngFailure> HashSha256(ByteView data, Bytes& digest) {
    UniqueCngAlgorithm algorithm;
    NTSTATUS status = BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (status < 0) return CngFailure{"BCryptOpenAlgorithmProvider(SHA256)", status};

    UniqueHandle<BCRYPT_HASH_HANDLE, BCryptDestroyHash> hash;
    status = BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0);
    if (status < 0) return CngFailure{"BCryptCreateHash", status};

    status = BCryptHashData(hash.get(), CngInput(data), CngSize(data), 0);
    if (status < 0) return CngFailure{"BCryptHashData", status};

    Bytes result(kSha256Size);
    status = BCryptFinishHash(hash.get(), result.data(), CngSize(result), 0);
    if (status < 0) return CngFailure{"BCryptFinishHash", status};

    digest = std::move(result);
    return std::nullopt;
}

std::optional<SecretBytes> AesCbcEncrypt(const AesKey& key, ByteView plain) {
    return RunAesCbc(BCryptEncrypt, key, plain, BCRYPT_BLOCK_PADDING);
}

std::optional<SecretBytes> AesCbcDecrypt(const AesKey& key, ByteView cipher) {
    if (cipher.empty() || cipher.size() % kAesBlockSize != 0) return std::nullopt;
    auto plain = RunAesCbc(BCryptDecrypt, key, cipher, 0);
    if (!plain || plain->size() != cipher.size()) return std::nullopt;

    // The padding is all that tells a wrong key from the right one, so every byte of it is checked.
    const uint8_t padding = plain->back();
    if (padding == 0 || padding > kAesBlockSize ||
        std::ranges::count(ByteView(*plain).last(padding), padding) != padding) {
        return std::nullopt;
    }
    plain->resize(plain->size() - padding);
    return plain;
}

std::string Base64Encode(ByteView bytes) {
    if (bytes.empty()) return {};
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    auto length = static_cast<DWORD>(text.size());
    if (!CryptBinaryToStringA(bytes.data(), CngSize(bytes), CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, text.data(),
                              &length)) {
        throw std::runtime_error("CryptBinaryToStringA failed");
    }
    text.resize(length);
    return text;
}

SecretBytes Base64Decode(std::string_view text) {
    return Decode(text, CRYPT_STRING_BASE64);
}

SecretBytes HexDecode(std::string_view text) {
    return Decode(text, CRYPT_STRING_HEX);
}
