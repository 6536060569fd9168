#include "fido2/ctap/assertion_request.h"

#include <algorithm>
#include <stdexcept>

#include "client/log/log.h"
#include "fido2/ctap/status_code.h"
#include "fido2/digest.h"

namespace {

enum Parameter : uint8_t { kRpId = 1, kClientDataHash, kAllowList, kExtensions, kOptions };

constexpr size_t kMaxU2fKeyHandleSize = 0xFF;
constexpr size_t kMaxShortApduData = 0xFF;

ByteBuffer Sha256Of(ByteView data) {
    ByteBuffer digest;
    ComputeSha256(ByteBuffer(data), digest);
    if (digest.empty()) throw std::runtime_error("SHA-256 is not available");
    return digest;
}

// The keys are in CTAP2's canonical order.
void WriteDescriptor(CborEncoder& encoder, const ServerPublicKeyCredentialDescriptor& credential) {
    const std::vector<const char*> transports = credential.transport_names();
    encoder.write_head(CborType::map, transports.empty() ? 2 : 3);
    encoder.write_text(credential.id.key);
    encoder.write_bytes(credential.id().bytes());
    encoder.write_text(credential.type.key);
    encoder.write_text(NameOf(credential.type()));
    if (transports.empty()) return;

    encoder.write_text(credential.transports.key);
    encoder.write_head(CborType::array, transports.size());
    for (const char* name : transports) encoder.write_text(name);
}

}  // namespace

CtapAuthenticatorGetAssertionInputParams::CtapAuthenticatorGetAssertionInputParams(
    const CollectedClientData& client_data, const ServerPublicKeyCredentialGetOptionsResponse& options)
    : rp_id_(options.rp_id()),
      client_data_hash_(Sha256Of(client_data.BuildClientDataJson())),
      extensions_(options.extensions()) {
    for (const auto& credential : options.allow_credentials()) allow_credentials_.push_back(&credential);
}

Bytes CtapAuthenticatorGetAssertionInputParams::to_fido2_hid_payload(
    const CtapAuthenticatorGetInfoResponse& info) const {
    return to_ctap_request(info, filter_allow_credentials(info));
}

std::vector<ApduCommand> CtapAuthenticatorGetAssertionInputParams::to_fido2_apdu_command_list(
    const CtapAuthenticatorGetInfoResponse& info) const {
    const bool extended = info.has_version(kVersionFido21);
    const char* mode = extended ? "extended" : "short";
    const Credentials credentials = filter_by_id_length(info);

    if (credentials.size() <= 1) {
        Bytes data = to_ctap_request(info, credentials);
        if (!extended && data.size() > kMaxShortApduData) mode = "chaining";
        LOG_TRACE("APDU mode: %s (CBOR size=%zu bytes, FIDO_2_1=%s)", mode, data.size(), YesNoText(extended));
        return {{kNfcCtapMessage, std::move(data), extended, credentials.empty() ? nullptr : credentials[0]}};
    }

    LOG_TRACE("Building %zu single-credential APDU requests (FIDO_2_1=%s)", credentials.size(), YesNoText(extended));
    std::vector<ApduCommand> commands;
    for (const auto* credential : credentials) {
        commands.push_back({kNfcCtapMessage, to_ctap_request(info, {credential}), extended, credential});
        LOG_TRACE("APDU mode: %s (CBOR size=%zu bytes)", mode, commands.back().data.size());
    }
    return commands;
}

std::vector<U2fApduCommandPair> CtapAuthenticatorGetAssertionInputParams::to_u2f_apdu_command_list() const {
    const auto appid = extensions_.find("appid");
    std::vector<U2fApduCommandPair> pairs;
    for (const auto* credential : allow_credentials_) {
        if (const size_t size = credential->id().bytes().size(); size > kMaxU2fKeyHandleSize) {
            LOG_TRACE("Skipping a credential whose id of %zu bytes is too long for a U2F key handle", size);
            continue;
        }
        pairs.push_back({to_u2f_command(rp_id_, *credential), std::nullopt});
        if (appid != extensions_.end()) pairs.back().appid_twin = to_u2f_command(appid->second, *credential);
    }
    return pairs;
}

auto CtapAuthenticatorGetAssertionInputParams::filter_allow_credentials(
    const CtapAuthenticatorGetInfoResponse& info) const -> Credentials {
    Credentials credentials = filter_by_id_length(info);
    const size_t limit = info.maxCredentialCountInList;
    if (limit != 0 && credentials.size() > limit) credentials.resize(limit);
    return credentials;
}

// A credential of an unknown type has no name to be written with, and WebAuthn tells clients to ignore it.
auto CtapAuthenticatorGetAssertionInputParams::filter_by_id_length(const CtapAuthenticatorGetInfoResponse& info) const
    -> Credentials {
    Credentials credentials = allow_credentials_;
    std::erase_if(credentials, [limit = info.maxCredentialIdLength](const auto* credential) {
        return credential->type() == PublicKeyCredentialType::none ||
               (limit != 0 && credential->id().bytes().size() > limit);
    });
    return credentials;
}

// In CTAP2's canonical order, which keys insist on: the shorter name first. The map gives names of one length in
// bytewise order, as that order asks.
auto CtapAuthenticatorGetAssertionInputParams::supported_extensions(const CtapAuthenticatorGetInfoResponse& info) const
    -> std::vector<const Extension*> {
    std::vector<const Extension*> supported;
    for (const Extension& extension : extensions_) {
        if (info.has_extension(extension.first)) supported.push_back(&extension);
    }
    std::ranges::stable_sort(supported, {}, [](const Extension* extension) { return extension->first.size(); });
    return supported;
}

Bytes CtapAuthenticatorGetAssertionInputParams::to_cbor(const CtapAuthenticatorGetInfoResponse& info,
                                                        const Credentials& credentials) const {
    const std::vector<const Extension*> extensions = supported_extensions(info);
    CborEncoder encoder;
    encoder.write_head(CborType::map, extensions.empty() ? 4 : 5);

    encoder.write_head(CborType::unsigned_integer, kRpId);
    encoder.write_text(rp_id_);

    encoder.write_head(CborType::unsigned_integer, kClientDataHash);
    encoder.write_bytes(client_data_hash_.bytes());

    encoder.write_head(CborType::unsigned_integer, kAllowList);
    encoder.write_head(CborType::array, credentials.size());
    for (const auto* credential : credentials) WriteDescriptor(encoder, *credential);

    if (!extensions.empty()) {
        encoder.write_head(CborType::unsigned_integer, kExtensions);
        encoder.write_head(CborType::map, extensions.size());
        for (const auto* extension : extensions) {
            encoder.write_text(extension->first);
            encoder.write_text(extension->second);
        }
    }

    encoder.write_head(CborType::unsigned_integer, kOptions);
    encoder.write_head(CborType::map, 1);
    encoder.write_text("up");
    encoder.write_head(CborType::simple, kCborTrue);
    return encoder.output();
}

Bytes CtapAuthenticatorGetAssertionInputParams::to_ctap_request(const CtapAuthenticatorGetInfoResponse& info,
                                                                const Credentials& credentials) const {
    Bytes request{kAuthenticatorGetAssertion};
    Append(request, to_cbor(info, credentials));
    return request;
}

ApduCommand CtapAuthenticatorGetAssertionInputParams::to_u2f_command(
    std::string_view application, const ServerPublicKeyCredentialDescriptor& credential) const {
    const Bytes& key_handle = credential.id().bytes();
    Bytes data = client_data_hash_.bytes();
    Append(data, Sha256Of(AsBytes(application)).bytes());
    AppendBigEndian(data, key_handle.size(), 1);
    Append(data, key_handle);
    return {kU2fAuthenticate, std::move(data), true, &credential};
}
