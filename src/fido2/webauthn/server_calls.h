// The two calls of the server's FIDO2 API, each with the offline cache around it. A holder serves one call.
#pragma once

#include <optional>

#include "client/server/post_result.h"
#include "fido2/webauthn/credential.h"
#include "fido2/webauthn/options.h"

class ServerPublicKeyCredentialGetOptions {
public:
    ServerPublicKeyCredentialGetOptions();
    ~ServerPublicKeyCredentialGetOptions();

    // If policy allows, copies the server's options into the offline cache, or takes them from there when the server
    // cannot be reached.
    PostResult Post();

    ServerPublicKeyCredentialGetOptionsRequest& request() { return request_; }

    // Null unless Post was ok.
    const ServerPublicKeyCredentialGetOptionsResponse* response() const { return response_ ? &*response_ : nullptr; }

private:
    bool LoadFromCache();

    ServerPublicKeyCredentialGetOptionsRequest request_;
    std::optional<ServerPublicKeyCredentialGetOptionsResponse> response_;
};

class Fido2AssertionResult {
public:
    explicit Fido2AssertionResult(const ServerPublicKeyCredential& credential);
    ~Fido2AssertionResult();

    // If policy allows, verifies the assertion locally when the server cannot be reached. An ok result only says that
    // there is a verdict; the verdict itself is the response's status.
    PostResult Post();

    // Null unless Post was ok.
    const VNWebAuthnJsonResponse* response() const { return response_ ? &*response_ : nullptr; }

private:
    PostResult VerifyLocally();

    const ServerPublicKeyCredential& credential_;
    std::optional<VNWebAuthnJsonResponse> response_;
};
