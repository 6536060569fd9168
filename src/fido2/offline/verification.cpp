// The relying party's checks of an assertion, made against the offline cache.
#include <algorithm>
#include <optional>

#include "client/log/log.h"
#include "fido2/byte_buffer.h"
#include "fido2/offline/cache.h"
#include "fido2/offline/cache_document.h"

namespace {

// The layout of authenticator data.
constexpr size_t kRpIdHashSize = 32;
constexpr size_t kFlagsOffset = 32;
constexpr size_t kCounterOffset = 33;
constexpr size_t kCounterSize = 4;
constexpr uint8_t kUserPresent = 0x01;
constexpr uint8_t kUserVerified = 0x04;

// These numbers appear in log lines only.
enum ErrorNumber {
    kNotEnabled = 9970,
    kUnknownCredential = 9971,
    kBadSignature = 9974,
    kRpMismatch = 9975,
    kCounterRegression = 9976,
    kNoPublicKey = 9977,
};

constexpr char kCacheIncomplete[] = "Offline FIDO2 cache incomplete. Online authentication required.";
constexpr char kVerificationFailed[] = "Security key verification failed.";

// The message for the user when a step refuses; nothing when it passes.
using Failure = std::optional<const char*>;

class LocalVerification {  // NOLINT(bugprone-exception-escape): a null Json is made without throwing
    LOG_AS("VNFido2OfflineCache::VerifyAssertionLocally");

public:
    Failure Run(const std::string& assertion_json) {
        if (auto failure = CheckPolicy()) return failure;
        if (auto failure = ReadAssertion(assertion_json)) return failure;
        if (auto failure = FindCachedKey()) return failure;
        if (auth_data_.size() < kCounterOffset + kCounterSize) return kVerificationFailed;
        if (auto failure = CheckRelyingParty()) return failure;
        if (auto failure = CheckUserPresence()) return failure;
        if (auto failure = CheckCounter()) return failure;
        if (auto failure = CheckSignature()) return failure;
        StoreCounter();
        return std::nullopt;
    }

private:
    static Failure CheckPolicy() {
        LOG_TRACE("START");
        if (!VNFido2OfflineCache::IsOfflineFido2Enabled()) {
            LOG_ERROR("Offline FIDO2 is not enabled (error %d)", kNotEnabled);
            return "Offline FIDO2 authentication is not enabled.";
        }
        LOG_TRACE("Offline FIDO2 policy check passed");
        return std::nullopt;
    }

    Failure ReadAssertion(const std::string& text) {
        Json assertion;
        try {
            assertion = ParseJson(text);
        } catch (const Json::exception& exception) {
            LOG_ERROR("Failed to parse assertion JSON: %s", exception.what());
            return "Invalid assertion data.";
        }

        id_ = TextOf(assertion, "id");
        if (id_.empty()) {
            LOG_ERROR("Missing credential ID in assertion JSON");
            return "Missing credential ID in assertion.";
        }
        LOG_TRACE("Verifying credential id=%s", id_.c_str());

        const Json& response = MemberOf(assertion, "response");
        if (!response.is_object()) return "Missing response in assertion.";
        for (const auto& [key, bytes] : {std::pair{"authenticatorData", &auth_data_},
                                         {"clientDataJSON", &client_data_},
                                         {"signature", &signature_}}) {
            const std::string encoded = TextOf(response, key);
            if (encoded.empty()) return "Missing authenticator data, client data, or signature.";
            *bytes = Base64UrlDecode(encoded);
        }
        return std::nullopt;
    }

    Failure FindCachedKey() {
        cache_ = VNFido2OfflineCache::ReadCacheJson();
        if (cache_.is_null()) return "Offline FIDO2 cache is unavailable.";
        rp_id_ = TextOf(cache_, "rpId");
        if (rp_id_.empty()) return kCacheIncomplete;

        entry_ = FindCredential(cache_, id_);
        if (entry_ == nullptr) {
            LOG_ERROR("Credential id=%s not found in cache (error %d)", id_.c_str(), kUnknownCredential);
            return "No cached FIDO2 credentials. Online authentication required.";
        }

        const std::string key_text = TextOf(*entry_, "publicKey");
        public_key_ = Base64UrlDecode(key_text);
        algorithm_ = NumberOf(*entry_, "algorithm");
        last_counter_ = static_cast<uint32_t>(NumberOf(*entry_, "lastCounter"));
        LOG_TRACE("Found cached credential: alg=%d, lastCounter=%u, hasPublicKey=%s", algorithm_, last_counter_,
                  BoolText(!key_text.empty()));
        if (key_text.empty()) {
            LOG_ERROR("Public key missing for credential id=%s (error %d)", id_.c_str(), kNoPublicKey);
            return kCacheIncomplete;
        }
        return std::nullopt;
    }

    Failure CheckRelyingParty() const {
        Bytes expected;
        if (!VNFido2OfflineCache::Sha256Cng(AsBytes(rp_id_), expected)) return "Internal error computing RP ID hash.";
        if (!std::ranges::equal(expected, ByteView(auth_data_).first(kRpIdHashSize))) {
            LOG_ERROR("RP ID hash mismatch (cachedRpId=%s, error %d)", rp_id_.c_str(), kRpMismatch);
            return "Security key verification failed (RP mismatch).";
        }
        LOG_TRACE("RP ID hash verified (rpId=%s)", rp_id_.c_str());
        return std::nullopt;
    }

    Failure CheckUserPresence() const {
        const uint8_t flags = auth_data_[kFlagsOffset];
        const bool present = (flags & kUserPresent) != 0;
        LOG_TRACE("Authenticator flags=0x%02X (UP=%d, UV=%d)", flags, present, (flags & kUserVerified) != 0);
        if (present) return std::nullopt;
        LOG_ERROR("UP flag not set (flags=0x%02X)", flags);
        return kVerificationFailed;
    }

    Failure CheckCounter() const {
        LOG_TRACE("Signature counter: received=%u, cached_last=%u", Counter(), last_counter_);
        if (Counter() == 0) {
            LOG_TRACE("Counter is 0 - authenticator does not support counters, skipping check");
        } else if (Counter() <= last_counter_) {
            LOG_ERROR("Counter regression: received=%u, expected>%u (error %d)", Counter(), last_counter_,
                      kCounterRegression);
            return "Security key verification failed (counter).";
        }
        return std::nullopt;
    }

    Failure CheckSignature() const {
        Bytes client_data_hash;
        if (!VNFido2OfflineCache::Sha256Cng(client_data_, client_data_hash)) {
            return "Internal error computing client data hash.";
        }
        Bytes signed_data = auth_data_;
        Append(signed_data, client_data_hash);
        LOG_TRACE("Verifying signature: alg=%d, pubkey_size=%zu, signed_data_size=%zu, sig_size=%zu", algorithm_,
                  public_key_.size(), signed_data.size(), signature_.size());

        bool verified = false;
        if (algorithm_ == kCoseEs256) {
            LOG_TRACE("Using ES256 (ECDSA P-256) verification");
            verified = VNFido2OfflineCache::VerifyES256(public_key_, signed_data, signature_);
        } else if (algorithm_ == kCoseRs256) {
            LOG_TRACE("Using RS256 (RSA PKCS#1 v1.5) verification");
            verified = VNFido2OfflineCache::VerifyRS256(public_key_, signed_data, signature_);
        } else {
            LOG_ERROR("Unsupported COSE algorithm: %d (error %d)", algorithm_, kBadSignature);
            return kVerificationFailed;
        }
        if (!verified) {
            LOG_ERROR("Signature verification FAILED for credential id=%s, alg=%d (error %d)", id_.c_str(), algorithm_,
                      kBadSignature);
            return kVerificationFailed;
        }
        LOG_TRACE("Signature verification PASSED");
        return std::nullopt;
    }

    // A failed write changes no verdict: each assertion answers a fresh challenge, so none can be replayed anyway.
    void StoreCounter() {
        (*entry_)["lastCounter"] = Counter();
        VNFido2OfflineCache::WriteCacheJson(cache_);
        LOG_TRACE("END - OFFLINE ASSERTION VERIFIED SUCCESSFULLY (credId=%s, alg=%d, counter=%u->%u)", id_.c_str(),
                  algorithm_, last_counter_, Counter());
    }

    uint32_t Counter() const {
        return static_cast<uint32_t>(ReadBigEndian(ByteView(auth_data_).subspan(kCounterOffset, kCounterSize)));
    }

    // From the assertion.
    std::string id_;
    Bytes auth_data_;
    Bytes client_data_;
    Bytes signature_;

    // From the cache.
    Json cache_;
    Json* entry_ = nullptr;
    std::string rp_id_;
    Bytes public_key_;
    int32_t algorithm_ = 0;
    uint32_t last_counter_ = 0;
};

std::string MakeOfflineVerifySuccess() {
    return Json{{"status", "ok"}, {"errorMessage", ""}}.dump();
}

std::string MakeOfflineVerifyFailure(const char* message) {
    return Json{{"status", "failed"}, {"errorMessage", message}}.dump();
}

}  // namespace

std::string VNFido2OfflineCache::VerifyAssertionLocally(const std::string& assertion_json) {
    const Failure failure = LocalVerification().Run(assertion_json);
    return failure ? MakeOfflineVerifyFailure(*failure) : MakeOfflineVerifySuccess();
}
