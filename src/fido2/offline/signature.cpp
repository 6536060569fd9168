// ES256 and RS256 verification through CNG.
#include "client/log/log.h"
#include "fido2/offline/cache.h"
#include "platform/crypto.h"

namespace {

constexpr size_t kCoordinateSize = 32;
constexpr uint8_t kUncompressedPoint = 0x04;

struct Scheme {
    const char* name;
    const wchar_t* algorithm;
    const wchar_t* blob_type;
    ULONG padding;
    std::string_view log_name;
    const char* open_call;
    const char* import_call;
    const char* verify_call;
};

constexpr Scheme kEs256{"ES256",
                        BCRYPT_ECDSA_P256_ALGORITHM,
                        BCRYPT_ECCPUBLIC_BLOB,
                        0,
                        "VNFido2OfflineCache::VerifyES256",
                        "BCryptOpenAlgorithmProvider(ECDSA_P256)",
                        "BCryptImportKeyPair",
                        "BCryptVerifySignature"};
constexpr Scheme kRs256{"RS256",
                        BCRYPT_RSA_ALGORITHM,
                        BCRYPT_RSAPUBLIC_BLOB,
                        BCRYPT_PAD_PKCS1,
                        "VNFido2OfflineCache::VerifyRS256",
                        "BCryptOpenAlgorithmProvider(RSA)",
                        "BCryptImportKeyPair(RSA)",
                        "BCryptVerifySignature(RSA)"};

bool Verify(const Scheme& scheme, ByteView key_blob, ByteView signed_data, ByteView signature) {
    const auto succeeded = [&](const char* call, NTSTATUS status) {
        if (status < 0) {
            LOG_SIGNED(LogError, scheme.log_name, __LINE__, "%s failed: 0x%08x", call, static_cast<unsigned>(status));
        }
        return status >= 0;
    };

    UniqueCngAlgorithm algorithm;
    NTSTATUS status = BCryptOpenAlgorithmProvider(algorithm.put(), scheme.algorithm, nullptr, 0);
    if (!succeeded(scheme.open_call, status)) return false;

    UniqueCngKey key;
    status = BCryptImportKeyPair(algorithm.get(), nullptr, scheme.blob_type, key.put(), CngInput(key_blob),
                                 CngSize(key_blob), 0);
    if (!succeeded(scheme.import_call, status)) return false;

    Bytes hash;
    if (!VNFido2OfflineCache::Sha256Cng(signed_data, hash)) return false;

    BCRYPT_PKCS1_PADDING_INFO pkcs1{BCRYPT_SHA256_ALGORITHM};
    status = BCryptVerifySignature(key.get(), scheme.padding != 0 ? &pkcs1 : nullptr, hash.data(), CngSize(hash),
                                   CngInput(signature), CngSize(signature), scheme.padding);
    if (!succeeded(scheme.verify_call, status)) return false;

    LOG_SIGNED(LogTrace, scheme.log_name, __LINE__, "%s signature verified successfully", scheme.name);
    return true;
}

}  // namespace

bool VNFido2OfflineCache::Sha256Cng(ByteView data, Bytes& hash) {
    const auto failure = HashSha256(data, hash);
    if (failure) LOG_ERROR("%s failed: 0x%08x", failure->call, static_cast<unsigned>(failure->status));
    return !failure;
}

bool VNFido2OfflineCache::VerifyES256(ByteView public_key, ByteView signed_data, ByteView der_signature) {
    LOG_TRACE("START pubkey_size=%zu sig_size=%zu", public_key.size(), der_signature.size());
    Bytes raw_signature;
    if (!DerSignatureToRaw(der_signature, raw_signature)) {
        LOG_ERROR("DerSignatureToRaw failed");
        return false;
    }

    const bool tagged = public_key.size() == 1 + 2 * kCoordinateSize && public_key[0] == kUncompressedPoint;
    if (!tagged && public_key.size() != 2 * kCoordinateSize) {
        LOG_ERROR("Expected 64 bytes of x||y data, got %zu", public_key.size());
        return false;
    }
    const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kCoordinateSize};
    Bytes blob = ToBytes({reinterpret_cast<const uint8_t*>(&header), sizeof header});
    Append(blob, public_key.last(2 * kCoordinateSize));
    return Verify(kEs256, blob, signed_data, raw_signature);
}

bool VNFido2OfflineCache::VerifyRS256(ByteView public_key, ByteView signed_data, ByteView signature) {
    LOG_TRACE("START pubkey_size=%zu sig_size=%zu", public_key.size(), signature.size());
    return Verify(kRs256, public_key, signed_data, signature);
}
