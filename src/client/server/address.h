// Where the MFA server is, according to the "AuthServerURL" and "ConnectionAllowHttp" settings.
#pragma once

#include <optional>
#include <string>

// The server's host, with its port if the setting names one; empty when it is longer than `maxLength`.
std::string GetMfaServer(size_t maxLength = 127);

const char* GetMfaUrlScheme();

// Nothing when the URL would be too long to be used.
std::optional<std::string> BuildMfaUrl(const std::string& host, const char* path);
