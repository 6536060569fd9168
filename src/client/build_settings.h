// Everything that whoever deploys this module chooses before building it. docs/administration.md explains each value.
#pragma once

namespace build_settings {

// The hosts behind the keywords of the "AuthServerURL" setting, and what is appended to a bare word there. The
// defaults lie under .example, which never resolves, so that an unconfigured machine sends its API key to nobody.
inline constexpr char kSandboxServerHost[] = "sandbox.veltraneid.example";
inline constexpr char kProductionServerHost[] = "mfa.veltraneid.example";
inline constexpr char kCloudServerHost[] = "cloud.veltraneid.example";
inline constexpr char kDomainSuffix[] = ".veltraneid.example";

// Joins the account name and the time of the last sign-in for a session file's hash. It must equal the format of the
// program that writes those files.
inline constexpr char kSessionSaltFormat[] = "veltraneid.session/%s/grace/%s/v1";

// The offline caches. A cache that was stored under other values can no longer be read.
inline constexpr char kDpapiEntropy[] = "veltraneid.credprov.offline.cache.1";
inline constexpr char kLegacyKeyHex[] = "6f1d0c8b52e7a4391be05d7c93a8f2460d4b7e19c5a3286fe1907b3d54c8a62f";
inline constexpr char kLegacyIvHex[] = "3a9e41c7d0852f6b17e4b9a05c73d28e";
inline constexpr char kLegacySaltHex[] =
    "c41f7a09e36b5d82";  // part of the legacy form; CBC with a given key ignores it

static_assert(sizeof kSandboxServerHost <= 128 && sizeof kProductionServerHost <= 128);
static_assert(sizeof kCloudServerHost <= 128 && sizeof kDomainSuffix <= 128);
static_assert(sizeof kDpapiEntropy == 35 + 1);
static_assert(sizeof kLegacyKeyHex == 64 + 1 && sizeof kLegacyIvHex == 32 + 1 && sizeof kLegacySaltHex == 16 + 1);

}  // namespace build_settings
