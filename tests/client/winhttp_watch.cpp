#include "tests/client/winhttp_watch.h"

#include <algorithm>
#include <mutex>

namespace rig {
namespace {

// The watch of the test under way, if any. WinHTTP may still call back for a request of an earlier one.
std::mutex g_lock;
WinHttpWatch* g_watch = nullptr;
WINHTTP_STATUS_CALLBACK g_transportCallback = nullptr;

bool EndsAStep(DWORD status) {
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The stand-ins keep to the watch of the test under way, if any: a call that a test has held may come back after it.
#define STEP(function)                                                                 \
    OVERRIDE_IMPORT(faults, function, [](auto real, HINTERNET request, auto... rest) { \
        Begin(request, #function);                                                     \
        const BOOL began = real(request, rest...);                                     \
        Ended(request, began);                                                         \
        return began;                                                                  \
    })

WinHttpWatch::WinHttpWatch(ImportOverrides& faults) {
    {
        const std::scoped_lock lock(g_lock);
        g_watch = this;
    }
    OVERRIDE_IMPORT(faults, WinHttpConnect, [](auto real, HINTERNET session, auto... rest) {
        HINTERNET connection = real(session, rest...);
        const std::scoped_lock lock(g_lock);
        if (g_watch != nullptr) g_watch->_sessionOf[connection] = session;
        return connection;
    });
    OVERRIDE_IMPORT(faults, WinHttpOpenRequest, [](auto real, HINTERNET connection, auto... rest) {
        HINTERNET request = real(connection, rest...);
        const std::scoped_lock lock(g_lock);
        if (g_watch != nullptr) g_watch->_requests.push_back({g_watch->_sessionOf[connection], connection, request});
        return request;
    });
    OVERRIDE_IMPORT(
        faults, WinHttpSetStatusCallback,
        [](auto real, HINTERNET request, WINHTTP_STATUS_CALLBACK callback, DWORD flags, DWORD_PTR reserved) {
            g_transportCallback = callback;  // the transport has one
            return real(request, Relay, flags, reserved);
        });
    STEP(WinHttpSendRequest);
    STEP(WinHttpReceiveResponse);
    STEP(WinHttpQueryDataAvailable);
    STEP(WinHttpReadData);
    OVERRIDE_IMPORT(faults, WinHttpSetTimeouts, [](auto real, HINTERNET handle, auto... rest) {
        Set(handle, "WinHttpSetTimeouts");
        return real(handle, rest...);
    });
    OVERRIDE_IMPORT(faults, WinHttpSetOption, [](auto real, HINTERNET handle, auto... rest) {
        Set(handle, "WinHttpSetOption");
        return real(handle, rest...);
    });
    OVERRIDE_IMPORT(faults, WinHttpCloseHandle, [](auto real, HINTERNET handle) {
        Closed(handle);
        return real(handle);
    });
}

#undef STEP

WinHttpWatch::~WinHttpWatch() {
    {
        const std::scoped_lock lock(g_lock);
        g_watch = nullptr;
    }
    for (std::thread& delivery : _deliveries) delivery.join();
}

void CALLBACK WinHttpWatch::Relay(HINTERNET handle, DWORD_PTR context, DWORD status, void* information, DWORD length) {
    std::unique_lock lock(g_lock);
    WinHttpWatch* watch = g_watch;
    const auto tell = [=] { g_transportCallback(handle, context, status, information, length); };
    if (watch == nullptr) {
        lock.unlock();
        return tell();
    }

    Request* request = watch->Find(handle, &Request::request);
    if (request != nullptr && request->toldClosing != 0) ++watch->_callbacksAfterClosing;
    if (EndsAStep(status)) watch->_underWay.erase(handle);
    if (status != WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        lock.unlock();
        return tell();
    }

    const auto toldClosing = [=] {
        {
            const std::scoped_lock told(g_lock);
            if (g_watch == watch) {
                if (Request* closing = watch->Find(handle, &Request::request)) closing->toldClosing = ++watch->_clock;
            }
        }
        // What WinHTTP pointed to may be gone by now; HANDLE_CLOSING tells nothing more than the handle.
        HINTERNET copy = handle;
        g_transportCallback(handle, context, status, &copy, sizeof copy);
    };
    if (watch->_closingDelay.count() == 0) {
        lock.unlock();
        return toldClosing();
    }
    watch->_deliveries.emplace_back([=, delay = watch->_closingDelay] {
        std::this_thread::sleep_for(delay);
        toldClosing();
    });
}

void WinHttpWatch::Begin(HINTERNET request, const char* step) {
    const std::scoped_lock lock(g_lock);
    if (g_watch != nullptr) g_watch->_underWay[request] = step;
}

// A step that could not begin has no end to wait for.
void WinHttpWatch::Ended(HINTERNET request, bool began) {
    const std::scoped_lock lock(g_lock);
    if (g_watch != nullptr && !began) g_watch->_underWay.erase(request);
}

void WinHttpWatch::Set(HINTERNET handle, const char* call) {
    const std::scoped_lock lock(g_lock);
    if (g_watch == nullptr) return;
    if (const auto step = g_watch->_underWay.find(handle); step != g_watch->_underWay.end()) {
        g_watch->_setWhileUnderWay.push_back(std::string(call) + " during " + step->second);
    }
}

void WinHttpWatch::Closed(HINTERNET handle) {
    const std::scoped_lock lock(g_lock);
    if (g_watch == nullptr) return;
    WinHttpWatch& watch = *g_watch;
    for (const auto& [role, closed] : {std::pair{&Request::request, &Request::requestClosed},
                                       std::pair{&Request::connection, &Request::connectionClosed},
                                       std::pair{&Request::session, &Request::sessionClosed}}) {
        if (Request* request = watch.Find(handle, role); request && request->*closed == 0) {
            request->*closed = ++watch._clock;
            return;
        }
    }
}

// The latest request that has the handle in that role: Windows may give a closed handle's value to a new one.
WinHttpWatch::Request* WinHttpWatch::Find(HINTERNET handle, HINTERNET Request::*role) {
    const auto found = std::find_if(_requests.rbegin(), _requests.rend(),
                                    [&](const Request& request) { return request.*role == handle; });
    return found == _requests.rend() ? nullptr : &*found;
}

std::vector<WinHttpWatch::Request> WinHttpWatch::Requests() const {
    const std::scoped_lock lock(g_lock);
    return _requests;
}

std::vector<std::string> WinHttpWatch::SetWhileUnderWay() const {
    const std::scoped_lock lock(g_lock);
    return _setWhileUnderWay;
}

int WinHttpWatch::CallbacksAfterClosing() const {
    const std::scoped_lock lock(g_lock);
    return _callbacksAfterClosing;
}

bool WinHttpWatch::AwaitAllClosed(unsigned Request::*closed, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            const std::scoped_lock lock(g_lock);
            if (std::ranges::all_of(_requests, [&](const Request& request) { return request.*closed != 0; })) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Sleep(20);
    }
}

}  // namespace rig
