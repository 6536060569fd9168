#include "fido2/offline/cache.h"

#include <ctime>

#include "client/log/log.h"
#include "client/registry.h"
#include "client/util.h"
#include "fido2/byte_buffer.h"
#include "fido2/offline/cache_document.h"
#include "platform/crypto.h"

namespace {

constexpr char kDocumentValue[] = "Fido2OfflineCredentials";
constexpr char kLastSyncValue[] = "Fido2OfflineLastSync";
constexpr char kPublicKeyType[] = "public-key";
constexpr size_t kChallengeSize = 32;
constexpr int kOfflineTimeoutMs = 60000;

int CountOf(const Json& list) {
    return static_cast<int>(list.size());
}

Json NewEntry(const std::string& id, const std::string& type, const Json& transports) {
    return {{"id", id},        {"type", type},   {"transports", transports},
            {"publicKey", ""}, {"algorithm", 0}, {"lastCounter", 0}};
}

const char* AlgorithmName(int32_t algorithm) {
    if (algorithm == kCoseEs256) return "ES256";
    return algorithm == kCoseRs256 ? "RS256" : "unknown";
}

void TraceEntry(int index, const Json& entry) {
    LOG_AS("VNFido2OfflineCache::WriteCacheJson");
    const std::string key = TextOf(entry, "publicKey");
    const int32_t algorithm = NumberOf(entry, "algorithm");
    LOG_TRACE("  credential[%d]: id=%s, type=%s, alg=%d (%s), hasPublicKey=%s, publicKeySize=%zu bytes, lastCounter=%d",
              index, TextOf(entry, "id", "(unknown)").c_str(), TextOf(entry, "type", "(unknown)").c_str(), algorithm,
              AlgorithmName(algorithm), BoolText(!key.empty()), Base64UrlDecode(key).size(),
              NumberOf(entry, "lastCounter"));

    std::string transports;
    for (const Json& name : ListOf(entry, "transports")) {
        transports += (transports.empty() ? "" : ", ") + GetStringOrDefault(name);
    }
    if (!transports.empty()) LOG_TRACE("  credential[%d]: transports=[%s]", index, transports.c_str());
}

void TraceDocument(const Json& document) {
    LOG_AS("VNFido2OfflineCache::WriteCacheJson");
    LOG_TRACE("Cache contents: rpId=%s, cachedAt=%s", TextOf(document, "rpId", "(none)").c_str(),
              TextOf(document, "cachedAt", "(none)").c_str());
    if (!HasList(document, "credentials")) return;
    int index = 0;
    for (const Json& entry : document["credentials"]) TraceEntry(index++, entry);
    LOG_TRACE("Total credentials: %d", index);
}

void WriteLastSync() {
    LOG_AS("VNFido2OfflineCache::WriteCacheJson");
    const std::time_t now = std::time(nullptr);
    const std::string seconds = std::to_string(now);
    VNRegistry::WriteUserRegistryString(kLastSyncValue, seconds);

    std::tm local{};
    localtime_s(&local, &now);
    const std::string shown = Format("%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    LOG_TRACE("Fido2OfflineLastSync=%s (local: %s)", seconds.c_str(), shown.c_str());
}

}  // namespace

bool VNFido2OfflineCache::IsOfflineFido2Enabled() {
    const bool enabled = VNRegistry::ReadRegistryBool("AllowOfflineFido2", false);
    LOG_TRACE("AllowOfflineFido2=%s", BoolText(enabled));
    return enabled;
}

bool VNFido2OfflineCache::HasCachedCredentials() {
    const auto stored = VNRegistry::ReadUserRegistryString(kDocumentValue);
    if (!stored) {
        LOG_TRACE("No cached FIDO2 credentials (registry read failed)");
        return false;
    }
    if (stored->empty()) {
        LOG_TRACE("No cached FIDO2 credentials (value empty)");
        return false;
    }
    LOG_TRACE("Cached FIDO2 credentials exist");
    return true;
}

Json VNFido2OfflineCache::ReadCacheJson() {
    LOG_TRACE("START");
    const auto stored = VNRegistry::ReadUserRegistryString(kDocumentValue);
    if (!stored) {
        LOG_ERROR("Failed to read %s from registry", kDocumentValue);
        return nullptr;
    }
    if (stored->empty()) {
        LOG_ERROR("%s is null or empty", kDocumentValue);
        return nullptr;
    }
    const auto text = VNUtil::DecryptFromCache(*stored);
    if (!text) {
        LOG_ERROR("DecryptFromCache failed for FIDO2 cache");
        return nullptr;
    }

    try {
        Json document = ParseJson(text->view());
        const std::string rp_id = document.value("rpId", "(none)");  // throws unless the document is an object
        LOG_TRACE("Parsed FIDO2 cache (rpId=%s, credentials=%d)", rp_id.c_str(),
                  CountOf(ListOf(document, "credentials")));
        return document;
    } catch (const Json::exception& exception) {
        LOG_ERROR("JSON parse error: %s", exception.what());
        return nullptr;
    }
}

bool VNFido2OfflineCache::WriteCacheJson(const Json& document) {
    LOG_TRACE("START");
    if (IsLogLevelEnabled('T')) TraceDocument(document);

    const auto cipher = VNUtil::EncryptForCache(document.dump());
    if (!cipher) {
        LOG_ERROR("EncryptForCache failed for FIDO2 cache");
        return false;
    }
    if (!VNRegistry::WriteUserRegistryString(kDocumentValue, *cipher)) {
        LOG_ERROR("Failed to write %s to registry", kDocumentValue);
        return false;
    }
    WriteLastSync();
    LOG_TRACE("END (success)");
    return true;
}

bool VNFido2OfflineCache::SaveFromOptionsResponse(const std::string& rp_id, const Json& options) {
    LOG_TRACE("START rpId=%s", rp_id.c_str());
    if (rp_id.empty()) {
        LOG_ERROR("rpId is empty");
        return false;
    }

    Json previous = ReadCacheJson();
    Json credentials = Json::array();
    for (const Json& allowed : ListOf(options, "allowCredentials")) {
        const std::string id = TextOf(allowed, "id");
        Json entry = NewEntry(id, TextOf(allowed, "type", kPublicKeyType), ListOf(allowed, "transports"));
        if (const Json* known = id.empty() ? nullptr : FindCredential(previous, id)) {
            entry["publicKey"] = TextOf(*known, "publicKey");
            entry["algorithm"] = NumberOf(*known, "algorithm");
            entry["lastCounter"] = NumberOf(*known, "lastCounter");
        }
        credentials.push_back(std::move(entry));
    }

    const bool written = WriteCacheJson(
        {{"rpId", rp_id}, {"credentials", credentials}, {"cachedAt", std::to_string(std::time(nullptr))}});
    for (const Json& entry : credentials) {
        LOG_TRACE("  cached credential: id=%s hasPublicKey=%s", TextOf(entry, "id").c_str(),
                  BoolText(!TextOf(entry, "publicKey").empty()));
    }
    LOG_TRACE("END (success=%s, credential_count=%d)", BoolText(written), CountOf(credentials));
    return written;
}

bool VNFido2OfflineCache::SavePublicKey(const std::string& credential_id, const std::string& public_key,
                                        int32_t algorithm) {
    LOG_TRACE("START credId=%s alg=%d", credential_id.c_str(), algorithm);
    Json document = ReadCacheJson();
    if (!HasList(document, "credentials")) {
        LOG_ERROR("No existing cache to update with public key");
        return false;
    }

    Json* entry = FindCredential(document, credential_id);
    const bool found = entry != nullptr;
    if (!found) entry = &document["credentials"].emplace_back(NewEntry(credential_id, kPublicKeyType, Json::array()));
    (*entry)["publicKey"] = public_key;
    (*entry)["algorithm"] = algorithm;

    const bool written = WriteCacheJson(document);
    LOG_TRACE("END (found_existing=%s, result=%s, key_size=%zu bytes, alg=%d)", BoolText(found), BoolText(written),
              Base64UrlDecode(public_key).size(), algorithm);
    return written;
}

std::string VNFido2OfflineCache::LoadCachedOptionsResponse() {
    LOG_TRACE("START");
    const Json document = ReadCacheJson();
    if (document.is_null()) {
        LOG_ERROR("Cache is null/empty");
        return {};
    }
    const std::string rp_id = TextOf(document, "rpId");
    if (rp_id.empty()) {
        LOG_ERROR("Cached rpId is empty");
        return {};
    }
    const std::string challenge = GenerateRandomChallenge();
    if (challenge.empty()) {
        LOG_ERROR("Failed to generate random challenge");
        return {};
    }

    Json allowed = Json::array();
    for (const Json& entry : ListOf(document, "credentials")) {
        allowed.push_back({{"id", TextOf(entry, "id")}, {"type", TextOf(entry, "type", kPublicKeyType)}});
        if (HasList(entry, "transports")) allowed.back()["transports"] = entry["transports"];
    }
    const Json reply = {{"allowCredentials", allowed},
                        {"challenge", challenge},
                        {"errorMessage", ""},
                        {"extensions", Json::object()},
                        {"rpId", rp_id},
                        {"status", "ok"},
                        {"timeout", kOfflineTimeoutMs},
                        {"userVerification", "discouraged"}};
    LOG_TRACE("END (rpId=%s, credentials=%d, challenge_len=%zu)", rp_id.c_str(), CountOf(allowed), challenge.size());
    return reply.dump();
}

std::string VNFido2OfflineCache::GenerateRandomChallenge() {
    Bytes challenge(kChallengeSize);
    const NTSTATUS status = BCryptGenRandom(nullptr, challenge.data(), kChallengeSize, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        LOG_ERROR("BCryptGenRandom failed: 0x%08x", static_cast<unsigned>(status));
        return {};
    }
    return Base64UrlEncode(challenge);
}

void VNFido2OfflineCache::InvalidateCacheIfDisabled() {
    LOG_TRACE("START");
    if (IsOfflineFido2Enabled()) {
        LOG_TRACE("AllowOfflineFido2 is enabled, no invalidation needed");
        return;
    }
    if (!HasCachedCredentials()) {
        LOG_TRACE("AllowOfflineFido2 is disabled but no cache exists, nothing to do");
        return;
    }
    LOG_WARNING(
        "AllowOfflineFido2 is DISABLED but cached FIDO2 credentials exist. Invalidating cache to enforce policy.");
    LOG_EVENT(events::kOfflineCacheInvalidated,
              "FIDO2 offline cache invalidated because AllowOfflineFido2 is disabled.");
    ClearCache();
    LOG_INFO("FIDO2 offline cache has been cleared.");
    LOG_TRACE("END (invalidated=true)");
}

void VNFido2OfflineCache::ClearCache() {
    LOG_SCOPE();
    VNRegistry::WriteUserRegistryString(kDocumentValue, "");
    VNRegistry::WriteUserRegistryString(kLastSyncValue, "");
}
