// Times the built DLL at its default log level, against a floor measured in the same run: as many bare WinHTTP
// exchanges with the same server. It prints what it finds, and judges nothing by its exit code.
#include "rig/logon_host.h"

#include <tlhelp32.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>

#include "platform/text.h"

using namespace rig;

namespace {

constexpr double kFixedUsbPausesMs = 60;

using Work = std::function<void()>;

double Milliseconds(const Work& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

struct Usage {
    long handles = 0;
    long threads = 0;
    long heapBytes = 0;

    Usage operator-(const Usage& before) const {
        return {handles - before.handles, threads - before.threads, heapBytes - before.heapBytes};
    }
};

Usage MeasureUsage() {
    Sleep(1500);  // for the rig's own threads, and WinHTTP's, to settle
    Usage usage;
    // Wine's GetProcessHandleCount says 0, so every handle value is tried.
    for (ULONG value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(ULongToHandle(value), &flags)) ++usage.handles;
    }

    const UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 thread{sizeof thread};
    for (BOOL more = Thread32First(snapshot.get(), &thread); more; more = Thread32Next(snapshot.get(), &thread)) {
        if (thread.th32OwnerProcessID == GetCurrentProcessId()) ++usage.threads;
    }

    HANDLE heaps[32];
    for (HANDLE heap : std::span(heaps, GetProcessHeaps(std::size(heaps), heaps))) {
        HeapLock(heap);
        for (PROCESS_HEAP_ENTRY entry{}; HeapWalk(heap, &entry);) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) usage.heapBytes += static_cast<long>(entry.cbData);
        }
        HeapUnlock(heap);
    }
    return usage;
}

// A growth of 0 means something only if a leak would have shown.
void CheckThatUsageIsSeen() {
    const Usage before = MeasureUsage();
    const UniqueKernelHandle handle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    const std::vector<std::string> blocks(1000, std::string(100, 'x'));
    const Usage growth = MeasureUsage() - before;
    if (growth.handles < 1 || growth.heapBytes < 100000 || before.threads < 1) {
        throw std::runtime_error("a leak would go unseen");
    }
}

class Bench {
public:
    Bench() {
        _machine.registry.Set("AutoAuthMethod", "securitykey");
        _machine.AddKey("key", "ctap2.1");
        _machine.usb.Plug("key");

        // The floor sends what the DLL sends for its probe.
        _host.OtherUserTile();
        const Json probe = _machine.TakeRequests().at(0);
        _path = Widen(probe["path"].get<std::string>(), CP_UTF8);
        _headers = L"Content-Type: application/json\r\nAuthorization: " +
                   Widen(probe["headers"]["authorization"].get<std::string>(), CP_UTF8);
        _body = probe["body"];
    }

    void Speed() {
        std::printf("%-34s %10s %10s %7s %7s\n", "medians", "DLL, ms", "floor, ms", "ratio", "limit");
        Tile tile = _host.OtherUserTile();
        Compare("Passcode submit, other-user tile", 51, 3, 0, 1.15,
                [&] { return SignIn(tile, _machine.TokenCode(kAlice)); });
        Compare("USB key submit", 31, 5, kFixedUsbPausesMs, 1.5, [&] { return SignIn(tile, ""); });
        for (const int count : {1, 10, 50}) {
            const auto users = MakeUserArray(std::vector<std::string>(count, kAlice), CPAO_NONE);
            Compare("New provider, tiles for " + std::to_string(count), count == 1 ? 51 : 7, 2 * count, 0, 1.15,
                    [&] { return Milliseconds([&] { _host.OpenProvider(CPUS_LOGON, 0, users.Get()); }); });
        }
    }

    void Memory() {
        const auto signIns = [&](int passcodes, int keys) {
            for (int i = 0; i < passcodes + keys; ++i) {
                Tile tile = _host.OtherUserTile();
                SignIn(tile, i < passcodes ? _machine.TokenCode(kAlice) : "");
                _machine.events.Take();
                _machine.accounts.passwordChecks.clear();
                _machine.TakeRequests();
            }
        };
        signIns(20, 5);
        const Usage start = MeasureUsage();
        signIns(1000, 100);
        const Usage afterSignIns = MeasureUsage();
        BareExchanges(1000 * 4 + 100 * 6);  // building each tile costs one more
        const Usage floor = MeasureUsage() - afterSignIns;
        const Usage growth = afterSignIns - start;

        std::printf("\n%-34s %10s %10s\n", "1,000 passcodes, 100 key prompts", "DLL", "floor");
        std::printf("%-34s %+10ld %+10ld\n", "Handles", growth.handles, floor.handles);
        std::printf("%-34s %+10ld %+10ld\n", "Threads", growth.threads, floor.threads);
        std::printf("%-34s %+10ld %+10ld   limit: 1024 beyond the floor\n", "Heap, KiB", growth.heapBytes / 1024,
                    floor.heapBytes / 1024);
    }

private:
    // The two sides take turns, so that a busy moment hits both.
    void Compare(const std::string& name, int rounds, int exchanges, double fixedMs, double limit,
                 const std::function<double()>& measure) {
        std::vector<double> ours;
        std::vector<double> floors;
        measure();
        for (int round = 0; round < rounds; ++round) {
            ours.push_back(measure());
            floors.push_back(Milliseconds([&] { BareExchanges(exchanges); }) + fixedMs);
        }
        const double ratio = Median(ours) / Median(floors);
        std::printf("%-34s %10.1f %10.1f %7.2f %7.2f%s\n", name.c_str(), Median(ours), Median(floors), ratio, limit,
                    ratio > limit ? "  MISSED" : "");
    }

    static double SignIn(Tile& tile, const std::string& passcode) {
        std::string outcome;
        const double time = Milliseconds([&] { outcome = tile.SignIn(kAlice, passcode); });
        if (!outcome.starts_with("signed in")) throw std::runtime_error(outcome);
        return time;
    }

    void BareExchanges(int count) {
        using Internet = UniqueHandle<HINTERNET, WinHttpCloseHandle>;
        for (int i = 0; i < count; ++i) {
            const Internet session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
            const Internet server(
                WinHttpConnect(session.get(), L"127.0.0.1", static_cast<INTERNET_PORT>(_machine.serverPort), 0));
            const Internet request(WinHttpOpenRequest(server.get(), L"POST", _path.c_str(), nullptr, nullptr, nullptr,
                                                      WINHTTP_FLAG_SECURE));
            DWORD noReuse = WINHTTP_DISABLE_KEEP_ALIVE;
            const auto size = static_cast<DWORD>(_body.size());
            char reply[256];
            DWORD received = 0;
            if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noReuse, sizeof noReuse) ||
                !WinHttpSendRequest(request.get(), _headers.c_str(), MAXDWORD, _body.data(), size, size, 0) ||
                !WinHttpReceiveResponse(request.get(), nullptr) ||
                !WinHttpReadData(request.get(), reply, sizeof reply, &received) || received == 0) {
                throw std::runtime_error("a bare exchange failed");
            }
        }
    }

    LogonHost _host;
    Machine& _machine = _host.machine;
    std::wstring _path;
    std::wstring _headers;
    std::string _body;
};

}  // namespace

int main() try {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    CheckThatUsageIsSeen();
    Bench bench;
    bench.Speed();
    bench.Memory();
    std::printf("\n%-34s %10llu              limit: 2048\n", "Stripped DLL, KiB",
                std::filesystem::file_size(DistFolder() / "VeltraneIdCredProv.dll") / 1024);
} catch (const std::exception& exception) {
    std::fprintf(stderr, "bench: %s\n", exception.what());
    return 1;
}
