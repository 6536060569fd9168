// Times the built DLL at its default log level, against a floor measured in the same run: as many bare WinHTTP
// exchanges with the same server. It prints what it finds, and judges nothing by its exit code. While it runs, it says
// how far it is at least every ten seconds; the figures come together at the end.
#include "rig/logon_host.h"

#include <tlhelp32.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <span>

#include "platform/text.h"

using namespace rig;

namespace {

constexpr double kFixedUsbPausesMs = 60;
constexpr auto kProgressEvery = std::chrono::seconds(10);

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

// Adds a line, formatted as printf does, to the figures.
[[gnu::format(printf, 2, 3)]] void Append(std::string& figures, const char* format, ...) {
    char line[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    figures += line;
}

// 4600 as "4,600".
std::string Grouped(int number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0) grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

// Says what a long loop is doing and how far it is: when it begins, and then after a step when ten seconds have passed
// since it last said so. It is never timed, and leaves nothing behind that is counted.
class Progress {
public:
    // As in "Passcode sign-ins for memory: 300 of 1,000".
    Progress(std::string what, int total) : _what(std::move(what)), _total(Grouped(total)) { Say(0); }

    void Done(int count) {
        if (std::chrono::steady_clock::now() - _said >= kProgressEvery) Say(count);
    }

private:
    void Say(int count) {
        std::printf("%s: %s of %s\n", _what.c_str(), Grouped(count).c_str(), _total.c_str());
        std::fflush(stdout);
        _said = std::chrono::steady_clock::now();
    }

    std::string _what;
    std::string _total;
    std::chrono::steady_clock::time_point _said;
};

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
        Append(_figures, "%-34s %10s %10s %7s %7s\n", "medians", "DLL, ms", "floor, ms", "ratio", "limit");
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
        // Signs in on a new other-user tile each time: with a passcode, or else with a key.
        const auto signIns = [&](const std::string& what, int count, bool passcodes) {
            Progress progress(what, count);
            for (int i = 0; i < count; ++i) {
                Tile tile = _host.OtherUserTile();
                SignIn(tile, passcodes ? _machine.TokenCode(kAlice) : "");
                _machine.events.Take();
                _machine.accounts.passwordChecks.clear();
                _machine.TakeRequests();
                progress.Done(i + 1);
            }
        };
        signIns("Passcode sign-ins to warm up", 20, true);
        signIns("Key prompts to warm up", 5, false);
        const Usage start = MeasureUsage();
        signIns("Passcode sign-ins for memory", 1000, true);
        signIns("Key prompts for memory", 100, false);
        const Usage afterSignIns = MeasureUsage();
        {  // what tells how far it is must be gone before the floor is measured
            Progress progress("Bare exchanges for the memory floor", 1000 * 4 + 100 * 6);
            BareExchanges(1000 * 4 + 100 * 6, &progress);  // building each tile costs one more
        }
        const Usage floor = MeasureUsage() - afterSignIns;
        const Usage growth = afterSignIns - start;

        Append(_figures, "\n%-34s %10s %10s\n", "1,000 passcodes, 100 key prompts", "DLL", "floor");
        Append(_figures, "%-34s %+10ld %+10ld\n", "Handles", growth.handles, floor.handles);
        Append(_figures, "%-34s %+10ld %+10ld\n", "Threads", growth.threads, floor.threads);
        Append(_figures, "%-34s %+10ld %+10ld   limit: 1024 beyond the floor\n", "Heap, KiB", growth.heapBytes / 1024,
               floor.heapBytes / 1024);
    }

    const std::string& Figures() const { return _figures; }

private:
    // The two sides take turns, so that a busy moment hits both.
    void Compare(const std::string& name, int rounds, int exchanges, double fixedMs, double limit,
                 const std::function<double()>& measure) {
        std::vector<double> ours;
        std::vector<double> floors;
        Progress progress(name + ", runs", 1 + 2 * rounds);  // a warm-up, then each side once a round
        measure();
        progress.Done(1);
        for (int round = 0; round < rounds; ++round) {
            ours.push_back(measure());
            progress.Done(2 + 2 * round);
            floors.push_back(Milliseconds([&] { BareExchanges(exchanges); }) + fixedMs);
            progress.Done(3 + 2 * round);
        }
        const double ratio = Median(ours) / Median(floors);
        Append(_figures, "%-34s %10.1f %10.1f %7.2f %7.2f%s\n", name.c_str(), Median(ours), Median(floors), ratio,
               limit, ratio > limit ? "  MISSED" : "");
    }

    static double SignIn(Tile& tile, const std::string& passcode) {
        std::string outcome;
        const double time = Milliseconds([&] { outcome = tile.SignIn(kAlice, passcode); });
        if (!outcome.starts_with("signed in")) throw std::runtime_error(outcome);
        return time;
    }

    void BareExchanges(int count, Progress* progress = nullptr) {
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
            if (progress != nullptr) progress->Done(i + 1);
        }
    }

    LogonHost _host;
    Machine& _machine = _host.machine;
    std::wstring _path;
    std::wstring _headers;
    std::string _body;
    std::string _figures;
};

}  // namespace

int main() try {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    CheckThatUsageIsSeen();
    Bench bench;
    bench.Speed();
    bench.Memory();
    std::printf("\n%s", bench.Figures().c_str());
    std::printf("\n%-34s %10llu              limit: 2048\n", "Stripped DLL, KiB",
                std::filesystem::file_size(DistFolder() / "VeltraneIdCredProv.dll") / 1024);
} catch (const std::exception& exception) {
    std::fprintf(stderr, "bench: %s\n", exception.what());
    return 1;
}
