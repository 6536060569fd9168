#include "platform/https_client.h"

#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "platform/unique_handle.h"

namespace {

using UniqueInternet = UniqueHandle<HINTERNET, WinHttpCloseHandle>;

struct Address {
    bool secure;
    std::wstring host;
    INTERNET_PORT port;
    std::wstring path;
};

HttpFailure Failed(const char* stage) {
    return {GetLastError(), stage};
}

std::optional<Address> ParseUrl(const std::wstring& url) {
    // A lenient parser would take the first path segment for the host that is missing here.
    if (url.find(L":///") != std::wstring::npos) return std::nullopt;

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = MAXDWORD;  // asks for pointers into `url`
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) || parts.dwHostNameLength == 0) return std::nullopt;
    return Address{parts.nScheme != INTERNET_SCHEME_HTTP,
                   {parts.lpszHostName, parts.dwHostNameLength},
                   parts.nPort,
                   {parts.lpszUrlPath, parts.dwUrlPathLength}};
}

bool SetOption(HINTERNET handle, DWORD option, DWORD value) {
    return WinHttpSetOption(handle, option, &value, sizeof value) != FALSE;
}

bool Configure(HINTERNET exchange, std::chrono::milliseconds timeout) {
    const int limit = static_cast<int>(std::min<int64_t>(timeout.count(), INT_MAX));
    return WinHttpSetTimeouts(exchange, limit, limit, limit, limit) &&
           SetOption(exchange, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(limit)) &&
           SetOption(exchange, WINHTTP_OPTION_DISABLE_FEATURE,
                     WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION |
                         WINHTTP_DISABLE_KEEP_ALIVE);
}

std::optional<DWORD> QueryNumber(HINTERNET exchange, DWORD header) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!WinHttpQueryHeaders(exchange, header | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    return value;
}

// By HTTP's rules these end with their head, whatever length it announces.
bool HasNoBody(DWORD status) {
    return status < HTTP_STATUS_OK || status == HTTP_STATUS_NO_CONTENT || status == HTTP_STATUS_NOT_MODIFIED;
}

// WinHTTP's own time-out starts anew with every byte, so a trickling server needs a deadline of ours.
std::variant<HttpReply, HttpFailure> ReadReply(HINTERNET exchange, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto status = QueryNumber(exchange, WINHTTP_QUERY_STATUS_CODE);
    if (!status) return Failed("reading the status");

    HttpReply reply{static_cast<int>(*status), {}};
    if (HasNoBody(*status)) return reply;
    for (;;) {
        DWORD count = 0;
        if (!WinHttpQueryDataAvailable(exchange, &count)) return Failed("waiting for the body");
        if (count == 0) break;

        const size_t held = reply.body.size();
        if (count > HttpReply::kMaxBodySize - held) return HttpReply{reply.status, {}};
        reply.body.resize(held + count);
        if (!WinHttpReadData(exchange, &reply.body[held], count, &count)) return Failed("reading the body");
        reply.body.resize(held + count);
        if (std::chrono::steady_clock::now() > deadline) return HttpFailure{ERROR_WINHTTP_TIMEOUT, "reading the body"};
    }

    if (reply.body.size() < QueryNumber(exchange, WINHTTP_QUERY_CONTENT_LENGTH).value_or(0)) {
        return HttpFailure{ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "the body was cut short"};
    }
    return reply;
}

}  // namespace

std::variant<HttpReply, HttpFailure> HttpPost(const HttpRequest& request) {
    const auto address = ParseUrl(request.url);
    if (!address) return HttpFailure{ERROR_WINHTTP_INVALID_URL, "parsing the URL"};

    const UniqueInternet session(
        WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return Failed("opening the session");

    const UniqueInternet server(WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
    if (!server) return Failed("naming the server");

    const UniqueInternet exchange(WinHttpOpenRequest(server.get(), L"POST", address->path.c_str(), nullptr,
                                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                     address->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!exchange || !Configure(exchange.get(), request.timeout)) return Failed("preparing the request");

    const auto size = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(exchange.get(), request.headers.c_str(), static_cast<DWORD>(request.headers.size()),
                            const_cast<char*>(request.body.data()), size, size, 0)) {
        return Failed("connecting and sending");
    }
    if (!WinHttpReceiveResponse(exchange.get(), nullptr)) return Failed("waiting for the answer");
    return ReadReply(exchange.get(), request.timeout);
}
