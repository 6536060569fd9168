#include "platform/https_client.h"

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>
#include <optional>

#include "platform/secret.h"
#include "platform/unique_handle.h"

namespace {

using Clock = std::chrono::steady_clock;
using UniqueInternet = UniqueHandle<HINTERNET, WinHttpCloseHandle>;

constexpr DWORD kNotifications = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES;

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

bool SetTimeouts(HINTERNET exchange, std::chrono::milliseconds timeout) {
    const int limit = static_cast<int>(std::clamp<int64_t>(timeout.count(), 1, INT_MAX));
    return WinHttpSetTimeouts(exchange, limit, limit, limit, limit) &&
           SetOption(exchange, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(limit));
}

bool DisableFeatures(HINTERNET exchange) {
    return SetOption(exchange, WINHTTP_OPTION_DISABLE_FEATURE,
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

std::chrono::milliseconds TimeLeft(Clock::time_point deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
}

DWORD WaitUntil(Clock::time_point deadline) {
    return static_cast<DWORD>(std::clamp<int64_t>(TimeLeft(deadline).count(), 0, INFINITE - 1));
}

// A request in WinHTTP's asynchronous mode, so that its steps keep to one deadline: WinHTTP's own time-outs start anew
// with every packet, and a server that trickles its handshake or its head would never meet them. No step begins once
// the deadline has come, and each begins with the time-outs lowered to what is left.
//
// The time-outs are set only between steps. Under Wine, setting them while WinHTTP works on the request races with its
// own thread dropping the connection, and crashes.
class Exchange {
public:
    Exchange(HINTERNET server, const Address& address, Clock::time_point deadline, std::atomic<const char*>& stage);
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() { Close(); }

    bool IsReady() const { return _hasCallback; }
    HINTERNET get() const { return _request; }

    // Runs one step: `begin` makes the call that begins it, and this waits for its end. At the deadline it closes the
    // request, and returns only when WinHTTP is done with it, so that no step still going can write into a buffer that
    // the caller frees.
    template <typename Begin>
    std::optional<HttpFailure> Step(const char* stage, Begin begin) {
        _stage = stage;
        if (!KeepToDeadline()) return GiveUp(stage);
        if (!begin()) return Failed(stage);
        return Await(stage);
    }

    // The bytes that the last step found available, or read.
    DWORD count() const { return _count; }

private:
    static void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD length);
    bool KeepToDeadline();
    std::optional<HttpFailure> Await(const char* stage);
    HttpFailure GiveUp(const char* stage);
    void Close();

    const Clock::time_point _deadline;
    std::atomic<const char*>& _stage;
    const UniqueKernelHandle _stepEnded{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    const UniqueKernelHandle _closed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    DWORD _error = ERROR_SUCCESS;
    DWORD _count = 0;
    HINTERNET _request = nullptr;
    bool _hasCallback = false;
};

Exchange::Exchange(HINTERNET server, const Address& address, Clock::time_point deadline,
                   std::atomic<const char*>& stage)
    : _deadline(deadline),
      _stage(stage),
      _request(WinHttpOpenRequest(server, L"POST", address.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES, address.secure ? WINHTTP_FLAG_SECURE : 0)) {
    if (!_request || !_stepEnded || !_closed || !DisableFeatures(_request)) return;
    auto context = reinterpret_cast<DWORD_PTR>(this);
    // The context first: the callback may be called as soon as it is set.
    _hasCallback = WinHttpSetOption(_request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) &&
                   WinHttpSetStatusCallback(_request, OnStatus, kNotifications, 0) != WINHTTP_INVALID_STATUS_CALLBACK;
}

void CALLBACK Exchange::OnStatus(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD length) {
    auto& exchange = *reinterpret_cast<Exchange*>(context);
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            SetEvent(exchange._closed.get());  // WinHTTP's last word on this request, and our last use of it
            return;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            exchange._error = static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError;
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            exchange._count = *static_cast<const DWORD*>(information);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            exchange._count = length;
            break;
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            break;
        default:
            return;
    }
    SetEvent(exchange._stepEnded.get());
}

// False once the deadline has come.
bool Exchange::KeepToDeadline() {
    const auto left = TimeLeft(_deadline);
    return left.count() > 0 && SetTimeouts(_request, left);
}

std::optional<HttpFailure> Exchange::Await(const char* stage) {
    if (WaitForSingleObject(_stepEnded.get(), WaitUntil(_deadline)) != WAIT_OBJECT_0) return GiveUp(stage);
    if (_error != ERROR_SUCCESS) return HttpFailure{_error, stage};
    return std::nullopt;
}

// The step under way, if any, gives up when what was left of its time-out runs out with no packet, or when the server
// stops. Meanwhile this thread waits, and nobody waits for it.
HttpFailure Exchange::GiveUp(const char* stage) {
    Close();
    return {ERROR_WINHTTP_TIMEOUT, stage};
}

void Exchange::Close() {
    if (!_request) return;
    WinHttpCloseHandle(std::exchange(_request, nullptr));
    // Until then a step may still be under way, and call back into this object or write into the caller's buffer.
    if (_hasCallback) WaitForSingleObject(_closed.get(), INFINITE);
}

std::variant<HttpReply, HttpFailure> ReadReply(Exchange& exchange) {
    const auto status = QueryNumber(exchange.get(), WINHTTP_QUERY_STATUS_CODE);
    if (!status) return Failed("reading the status");

    HttpReply reply{static_cast<int>(*status), {}};
    if (HasNoBody(*status)) return reply;
    for (;;) {
        if (auto failure = exchange.Step("waiting for the body",
                                         [&] { return WinHttpQueryDataAvailable(exchange.get(), nullptr); })) {
            return *failure;
        }
        const DWORD count = exchange.count();
        if (count == 0) break;

        const size_t held = reply.body.size();
        if (count > HttpReply::kMaxBodySize - held) return HttpReply{reply.status, {}};
        reply.body.resize(held + count);
        if (auto failure = exchange.Step("reading the body", [&] {
                return WinHttpReadData(exchange.get(), &reply.body[held], count, nullptr);
            })) {
            return *failure;
        }
        reply.body.resize(held + exchange.count());
    }

    if (reply.body.size() < QueryNumber(exchange.get(), WINHTTP_QUERY_CONTENT_LENGTH).value_or(0)) {
        return HttpFailure{ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "the body was cut short"};
    }
    return reply;
}

// What the thread of one exchange shares with the thread that waits for it, for as long as either of them needs it. It
// keeps its own copy of the request, which WinHTTP may read from until its last callback.
struct Post {
    explicit Post(const HttpRequest& request)
        : url(request.url), headers(request.headers), body(request.body), deadline(Clock::now() + request.timeout) {}

    // The thread that started the exchange waits for it while it runs, and stops waiting when it is left behind.
    enum class State { running, ended, leftBehind };

    const std::wstring url;
    const SecretWString headers;  // with the API credential
    const SecretString body;      // with the passcode
    const Clock::time_point deadline;
    std::atomic<const char*> stage = "starting";
    std::variant<HttpReply, HttpFailure> outcome;
    std::exception_ptr exception;
    std::atomic<State> state = State::running;
    const UniqueKernelHandle returned{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // after the callback, if awaited
};

std::variant<HttpReply, HttpFailure> Run(Post& post) {
    const auto address = ParseUrl(post.url);
    if (!address) return HttpFailure{ERROR_WINHTTP_INVALID_URL, "parsing the URL"};

    const UniqueInternet session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) return Failed("opening the session");

    const UniqueInternet server(WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
    if (!server) return Failed("naming the server");

    Exchange exchange(server.get(), *address, post.deadline, post.stage);
    if (!exchange.IsReady()) return Failed("preparing the request");

    const auto size = static_cast<DWORD>(post.body.size());
    if (auto failure = exchange.Step("connecting and sending", [&] {
            return WinHttpSendRequest(exchange.get(), post.headers.c_str(), static_cast<DWORD>(post.headers.size()),
                                      const_cast<char*>(post.body.c_str()), size, size, 0);
        })) {
        return *failure;
    }
    if (auto failure =
            exchange.Step("waiting for the answer", [&] { return WinHttpReceiveResponse(exchange.get(), nullptr); })) {
        return *failure;
    }
    return ReadReply(exchange);
}

// What is left of an exchange at its deadline runs the module's code, and WinHTTP may call back into it, until it ends
// by itself. Windows tells of neither, so the module stays loaded from then on.
void KeepModuleLoaded() {
    HMODULE module = nullptr;
    static_cast<void>(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                         reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &module));
}

// On a thread of the process's pool. While the starting thread still waits, the pool tells it once this has returned,
// and so runs none of the module's code any more.
void CALLBACK RunPost(PTP_CALLBACK_INSTANCE instance, void* context) {
    const std::unique_ptr<std::shared_ptr<Post>> owned(static_cast<std::shared_ptr<Post>*>(context));
    Post& post = **owned;
    try {
        post.outcome = Run(post);
    } catch (...) {
        post.exception = std::current_exception();
    }
    if (post.state.exchange(Post::State::ended) == Post::State::running) {
        SetEventWhenCallbackReturns(instance, post.returned.get());
    }
}

}  // namespace

// The exchange runs on a thread of the pool, because a call into WinHTTP may not come back by the deadline: WinHTTP
// reads on inside a call while data comes, and a server that floods it with the lines of a head keeps it there for as
// long as it likes. This thread waits for nothing but that thread, and only until the deadline.
std::variant<HttpReply, HttpFailure> HttpPost(const HttpRequest& request) {
    const auto post = std::make_shared<Post>(request);
    auto context = std::make_unique<std::shared_ptr<Post>>(post);
    if (!post->returned || !TrySubmitThreadpoolCallback(RunPost, context.get(), nullptr)) {
        return Failed("starting the exchange");
    }
    static_cast<void>(context.release());  // the callback owns it now

    if (WaitForSingleObject(post->returned.get(), WaitUntil(post->deadline)) != WAIT_OBJECT_0) {
        if (post->state.exchange(Post::State::leftBehind) == Post::State::running) {
            KeepModuleLoaded();
            return HttpFailure{ERROR_WINHTTP_TIMEOUT, post->stage};
        }
        WaitForSingleObject(post->returned.get(), INFINITE);  // it ended just now, and is only returning
    }
    if (post->exception) std::rethrow_exception(post->exception);
    return std::move(post->outcome);
}
