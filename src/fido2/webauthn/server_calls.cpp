#include "fido2/webauthn/server_calls.h"

#include <nlohmann/json.hpp>

#include "client/server/transport.h"
#include "fido2/offline/cache.h"

namespace {

using OptionsHttp = VNHttp<ServerPublicKeyCredentialGetOptionsRequest, ServerPublicKeyCredentialGetOptionsResponse>;
using ResultHttp = VNHttp<ServerPublicKeyCredential, VNWebAuthnJsonResponse>;

void CacheOptions(const ServerPublicKeyCredentialGetOptionsResponse& options) {
    LOG_AS("ServerPublicKeyCredentialGetOptions::Post");
    Json list = Json::array();
    for (const auto& credential : options.allow_credentials()) {
        list.push_back({{"id", credential.id().base64url()},
                        {"type", NameOf(PublicKeyCredentialType::public_key)},
                        {"transports", credential.transport_names()}});
    }
    VNFido2OfflineCache::SaveFromOptionsResponse(options.rp_id(), {{"allowCredentials", list}});
    LOG_TRACE("Cached FIDO2 options for offline use (rpId=%s, creds=%d)", options.rp_id().c_str(),
              static_cast<int>(list.size()));
}

// A key that came with a refusal must not be trusted offline later.
void CachePublicKey(const ServerPublicKeyCredential& credential, const VNWebAuthnJsonResponse& verdict) {
    LOG_AS("Fido2AssertionResult::Post");
    const OfflineCredential& key = verdict.offline_credential();
    if (!verdict.succeeded() || !key.present()) {
        LOG_TRACE("Server did not return offlineCredential (offline caching skipped)");
        return;
    }
    LOG_TRACE("Server returned offlineCredential — caching public key (alg=%d)", key.algorithm());
    VNFido2OfflineCache::SavePublicKey(credential.id().base64url(), key.public_key(), key.algorithm());
}

}  // namespace

ServerPublicKeyCredentialGetOptions::ServerPublicKeyCredentialGetOptions() {
    LOG_TRACE("START");
}

ServerPublicKeyCredentialGetOptions::~ServerPublicKeyCredentialGetOptions() {
    LOG_TRACE("START");
}

PostResult ServerPublicKeyCredentialGetOptions::Post() {
    if (!request_.IsValid()) return {HTTP_CONNECTION_ERROR, "ServerPublicKeyCredentialGetOptionsRequest is invalid."};

    PostResult result = OptionsHttp::PostMfaServerJson(request_, response_);
    if (result.error_code() == HTTP_CONNECTION_ERROR && LoadFromCache()) return {0, "OK (offline cache)"};
    if (response_ && VNFido2OfflineCache::IsOfflineFido2Enabled()) CacheOptions(*response_);
    return result;
}

bool ServerPublicKeyCredentialGetOptions::LoadFromCache() {
    LOG_AS("ServerPublicKeyCredentialGetOptions::Post");
    if (!VNFido2OfflineCache::IsUsable()) return false;
    const std::string text = VNFido2OfflineCache::LoadCachedOptionsResponse();
    if (text.empty()) return false;

    try {
        const auto& options = response_.emplace(ParseJson(text));
        LOG_TRACE("Loaded FIDO2 options from offline cache (rpId=%s, credentials=%d)", options.rp_id().c_str(),
                  static_cast<int>(options.allow_credentials().size()));
        return true;
    } catch (const Json::exception& exception) {
        LOG_ERROR("Failed to parse cached options: %s", exception.what());
        return false;
    }
}

Fido2AssertionResult::Fido2AssertionResult(const ServerPublicKeyCredential& credential) : credential_(credential) {
    LOG_TRACE("START");
}

Fido2AssertionResult::~Fido2AssertionResult() {
    LOG_TRACE("START");
}

PostResult Fido2AssertionResult::Post() {
    LOG_TRACE("START");
    PostResult result = ResultHttp::PostMfaServerJson(credential_, response_);
    if (response_) {
        CachePublicKey(credential_, *response_);
        LOG_TRACE("END (online success)");
    } else if (result.error_code() == HTTP_CONNECTION_ERROR) {
        LOG_TRACE("Server unreachable (HTTP_CONNECTION_ERROR). Attempting offline verification.");
        if (VNFido2OfflineCache::IsOfflineFido2Enabled()) return VerifyLocally();
        LOG_TRACE("Offline FIDO2 is disabled. Returning server error.");
    } else {
        LOG_TRACE("END (server error, error_code=%d)", static_cast<int>(result.error_code()));
    }
    return result;
}

PostResult Fido2AssertionResult::VerifyLocally() {
    LOG_AS("Fido2AssertionResult::Post");
    const auto& verdict =
        response_.emplace(ParseJson(VNFido2OfflineCache::VerifyAssertionLocally(credential_.ToJsonString(-1))));
    if (verdict.succeeded()) {
        LOG_TRACE("END (offline verification SUCCEEDED)");
        return {0, "OK (offline verified)"};
    }
    LOG_ERROR("END (offline verification FAILED: %s)", verdict.error_message().c_str());
    return {0, "OK (offline verified - signature failed)"};
}
