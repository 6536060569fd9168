// A one-shot HTTP client on WinHTTP. Over TLS it verifies the certificate and the host name.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <variant>

struct HttpRequest {
    std::wstring url;
    std::wstring headers;  // "Name: value" lines, each ended by CR LF
    std::string_view body;
    std::chrono::seconds timeout;  // for the whole exchange: resolving, connecting, the handshake, sending, the reply
};

struct HttpReply {
    // No answer of an MFA server comes near this. A longer body is dropped rather than held in the logon process.
    static constexpr size_t kMaxBodySize = size_t{1} << 20;

    int status = 0;
    std::string body;
};

struct HttpFailure {
    DWORD reason;      // a Win32 or WinHTTP error code
    const char* text;  // the stage that failed
};

// One POST on a connection of its own. No redirect is followed, no cookie kept, no Windows credential offered. At the
// time-out it fails with ERROR_WINHTTP_TIMEOUT, whatever WinHTTP is doing. What WinHTTP still has under way then goes
// on apart from the caller, with its own copy of the request, until it ends by itself; it begins no further step. A
// failure to start the exchange's thread is a result too; running out of memory is an exception.
std::variant<HttpReply, HttpFailure> HttpPost(const HttpRequest& request);
