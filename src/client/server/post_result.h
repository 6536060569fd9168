// How a call to the MFA server went. What the server thought of the request is in the response, not here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

inline constexpr uint32_t HTTP_STATUS_ERROR = 9997;
inline constexpr uint32_t HTTP_JSON_PARSE_ERROR = 9998;
inline constexpr uint32_t HTTP_CONNECTION_ERROR = 9999;  // also for a request that was not valid, and so not sent

class [[nodiscard]] PostResult {
public:
    PostResult(uint32_t code, std::string message) : _code(code), _message(std::move(message)) {}
    static PostResult Unreachable() { return {HTTP_CONNECTION_ERROR, "The server is not reachable."}; }

    // True exactly when the call has a response.
    bool ok() const { return _code == 0; }
    uint32_t error_code() const { return _code; }
    const std::string& error_message() const { return _message; }

private:
    uint32_t _code;
    std::string _message;
};
