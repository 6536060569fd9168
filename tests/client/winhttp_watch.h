// Watches what the transport asks of WinHTTP and what WinHTTP tells it, through stand-ins in the test program's import
// table and a callback of the rig's that passes WinHTTP's word on to the transport's own.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "rig/import_overrides.h"

namespace rig {

class WinHttpWatch {
public:
    // The handles of one request, and the moments, in the watch's own count of what happened, at which they were closed
    // and at which the transport was told that WinHTTP was done with the request. 0 is never.
    struct Request {
        HINTERNET session = nullptr;
        HINTERNET connection = nullptr;
        HINTERNET request = nullptr;
        unsigned sessionClosed = 0;
        unsigned connectionClosed = 0;
        unsigned requestClosed = 0;
        unsigned toldClosing = 0;
    };

    explicit WinHttpWatch(ImportOverrides& faults);
    WinHttpWatch(const WinHttpWatch&) = delete;
    ~WinHttpWatch();

    // From now on, HANDLE_CLOSING reaches the transport this much later than WinHTTP sends it, from a thread of the
    // rig's, as it may on Windows.
    void DelayClosing(std::chrono::milliseconds delay) { _closingDelay = delay; }

    // Every request so far, in the order in which they were opened.
    std::vector<Request> Requests() const;

    // Calls that set a time-out or an option of a request while a step of it was under way: "CALL during STEP".
    std::vector<std::string> SetWhileUnderWay() const;

    // Callbacks that came after the transport had been told that WinHTTP was done with the request.
    int CallbacksAfterClosing() const;

    // Waits, for at most `limit`, until every request has that handle closed.
    bool AwaitAllClosed(unsigned Request::*closed, std::chrono::milliseconds limit) const;

private:
    static void CALLBACK Relay(HINTERNET handle, DWORD_PTR context, DWORD status, void* information, DWORD length);
    static void Begin(HINTERNET request, const char* step);
    static void Ended(HINTERNET request, bool began);
    static void Set(HINTERNET handle, const char* call);
    static void Closed(HINTERNET handle);
    Request* Find(HINTERNET handle, HINTERNET Request::*role);

    unsigned _clock = 0;
    std::vector<Request> _requests;
    std::map<HINTERNET, HINTERNET> _sessionOf;  // of each connection
    std::map<HINTERNET, const char*> _underWay;
    std::vector<std::string> _setWhileUnderWay;
    int _callbacksAfterClosing = 0;
    std::chrono::milliseconds _closingDelay{0};
    std::vector<std::thread> _deliveries;
};

}  // namespace rig
