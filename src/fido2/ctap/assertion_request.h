// The one question that a prompt puts to every key, in each form that a transport needs.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "fido2/ctap/apdu.h"
#include "fido2/ctap/get_info_response.h"
#include "fido2/webauthn/client_data.h"
#include "fido2/webauthn/options.h"

struct U2fApduCommandPair {
    ApduCommand first;                      // for the relying party id
    std::optional<ApduCommand> appid_twin;  // the same for the "appid" extension's value
};

// It asks for user presence only, never for a PIN. Nothing changes after construction and every form is returned by
// value, so the dialog's thread and all USB workers use one object without a lock.
class CtapAuthenticatorGetAssertionInputParams {
public:
    using Credentials = std::vector<const ServerPublicKeyCredentialDescriptor*>;

    // `options` must outlive this object and the commands built from it. Throws when SHA-256 is not to be had.
    CtapAuthenticatorGetAssertionInputParams(const CollectedClientData& client_data,
                                             const ServerPublicKeyCredentialGetOptionsResponse& options);

    // The payload of a CTAPHID_CBOR request, listing the credentials that filter_allow_credentials gives.
    Bytes to_fido2_hid_payload(const CtapAuthenticatorGetInfoResponse& info) const;

    // One command for each credential, which keeps the commands small enough for any reader.
    std::vector<ApduCommand> to_fido2_apdu_command_list(const CtapAuthenticatorGetInfoResponse& info) const;

    std::vector<U2fApduCommandPair> to_u2f_apdu_command_list() const;

    // The credentials that fit the key's limits on the length of an id and of a list.
    Credentials filter_allow_credentials(const CtapAuthenticatorGetInfoResponse& info) const;

private:
    using Extension = std::map<std::string, std::string>::value_type;

    Credentials filter_by_id_length(const CtapAuthenticatorGetInfoResponse& info) const;
    std::vector<const Extension*> supported_extensions(const CtapAuthenticatorGetInfoResponse& info) const;
    Bytes to_cbor(const CtapAuthenticatorGetInfoResponse& info, const Credentials& credentials) const;
    Bytes to_ctap_request(const CtapAuthenticatorGetInfoResponse& info, const Credentials& credentials) const;
    ApduCommand to_u2f_command(std::string_view application,
                               const ServerPublicKeyCredentialDescriptor& credential) const;

    std::string rp_id_;
    ByteBuffer client_data_hash_;
    Credentials allow_credentials_;
    std::map<std::string, std::string> extensions_;
};
