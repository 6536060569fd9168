// A key's answer to authenticatorGetInfo: what it supports, and its limits. The members have their CTAP 2.1 names.
#pragma once

#include <map>
#include <vector>

#include "fido2/ctap/ctap_object.h"
#include "fido2/webauthn/entities.h"

inline constexpr char kVersionU2f[] = "U2F_V2";
inline constexpr char kVersionFido20[] = "FIDO_2_0";
inline constexpr char kVersionFido21[] = "FIDO_2_1";

class CtapAuthenticatorGetInfoOptionsResponse final : public CtapResponse {
public:
    static constexpr int32_t kNotReported = -1;

    void decode_cbor(CborDecoder& decoder) override;

    // 1, 0 or kNotReported for each option key.
    std::map<std::string, int32_t> flags = {
        {"plat", 0},
        {"rk", 0},
        {"clientPin", kNotReported},
        {"up", 1},
        {"uv", kNotReported},
        {"pinUvAuthToken", kNotReported},
        {"noMcGaPermissionsWithClientPin", 0},
        {"largeBlobs", kNotReported},
        {"ep", kNotReported},
        {"bioEnroll", kNotReported},
        {"userVerificationMgmtPreview", kNotReported},
        {"uvBioEnroll", kNotReported},
        {"authnrCfg", kNotReported},
        {"uvAcfg", kNotReported},
        {"credMgmt", kNotReported},
        {"credentialMgmtPreview", kNotReported},
        {"setMinPINLength", kNotReported},
        {"makeCredUvNotRqd", 0},
        {"alwaysUv", kNotReported},
    };
};

class CtapAuthenticatorGetInfoResponse final : public CtapResponse {
public:
    void decode_cbor(CborDecoder& decoder) override;

    bool has_version(std::string_view version) const;
    bool has_extension(std::string_view name) const;

    std::vector<std::string> versions;
    std::vector<std::string> extensions;
    ByteBuffer aaguid;
    CtapAuthenticatorGetInfoOptionsResponse options;
    uint32_t maxMsgSize = 0;
    std::vector<uint32_t> pinUvAuthProtocols;
    uint32_t maxCredentialCountInList = 0;  // 0: no limit
    uint32_t maxCredentialIdLength = 0;     // 0: no limit
    std::vector<std::string> transports;
    std::vector<PublicKeyCredentialParameters> algorithms;
    uint32_t maxSerializedLargeBlobArray = 0;
    bool forcePINChange = false;
    uint32_t minPINLength = 0;
    uint32_t firmwareVersion = 0;
    uint32_t maxCredBlobLength = 0;
    uint32_t maxRPIDsForSetMinPINLength = 0;
    uint64_t preferredPlatformUvAttempts = 0;
    uint64_t uvModality = 0;
    std::map<std::string, uint32_t> certifications;
    uint32_t remainingDiscoverableCredentials = 0;
    std::vector<uint32_t> vendorPrototypeConfigCommands;
};
