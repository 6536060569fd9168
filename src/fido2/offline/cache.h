// What lets a security key sign in while the server cannot be reached: one encrypted JSON document in the host
// account's registry hive, with the credentials that the server listed last, their public keys and their counters.
#pragma once

#include <cstdint>
#include <string>

#include "client/server/json_text.h"
#include "platform/bytes.h"

// Keeps nothing in memory; every operation reads the registry afresh.
class VNFido2OfflineCache {
public:
    static bool IsOfflineFido2Enabled();

    // Does not decrypt, so it is also true for a damaged document.
    static bool HasCachedCredentials();

    static bool IsUsable() { return IsOfflineFido2Enabled() && HasCachedCredentials(); }

    // A JSON object, or null when there is no usable document.
    static Json ReadCacheJson();
    static bool WriteCacheJson(const Json& document);

    // Rebuilds the document from the options' "allowCredentials". An id that stays keeps its key and its counter.
    static bool SaveFromOptionsResponse(const std::string& rp_id, const Json& options);
    static bool SavePublicKey(const std::string& credential_id, const std::string& public_key, int32_t algorithm);

    // An options reply such as the server would send, with a fresh challenge; empty on failure.
    static std::string LoadCachedOptionsResponse();

    static void InvalidateCacheIfDisabled();

    // Checks an assertion as the server would (verification.cpp), and answers as the server would: with a JSON text
    // whose "status" is "ok" or "failed". The client data is hashed, not parsed: the caller has just built it.
    static std::string VerifyAssertionLocally(const std::string& assertion_json);

    // The cryptography of that check (signature.cpp, der_signature.cpp). Each logs why it failed.
    static bool Sha256Cng(ByteView data, Bytes& hash);
    static bool DerSignatureToRaw(ByteView der, Bytes& raw);
    static bool VerifyES256(ByteView public_key, ByteView signed_data, ByteView der_signature);
    static bool VerifyRS256(ByteView public_key, ByteView signed_data, ByteView signature);

private:
    static std::string GenerateRandomChallenge();
    static void ClearCache();
};
