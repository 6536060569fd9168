// However slowly a server or a path to it keeps sending, each exchange of a submit or of a tile's set-up ends at the
// configured time-out.
#include "tests/sign_in/fixture.h"

#include <mutex>
#include <set>

#include "tests/slow_servers.h"

namespace {

class Deadline : public DllTest {
protected:
    void SetUp() override { registry.Set("ConnectionTimeoutSeconds", std::to_string(kSlowTimeOutSeconds)); }

    // Whatever `step` asks of the server besides the slow exchange, it still ends within a second of the time-out.
    template <typename Step>
    static auto Timed(Step step) {
        const struct Clock {
            ~Clock() { EXPECT_LT(GetTickCount64() - start, kSlowBoundMs); }
            const ULONGLONG start = GetTickCount64();
        } clock;
        return step();
    }
};

class SlowServerDeadline : public Deadline, public testing::WithParamInterface<SlowServer> {};

TEST_P(SlowServerDeadline, EndsASubmitAndASetUpInTime) {
    Tile tile = host.OtherUserTile();
    machine.Misbehave("validate_oath_otp", GetParam().mischief);
    EXPECT_EQ(Timed([&] { return tile.SignIn(kAlice, machine.TokenCode(kAlice)); }), kNoOfflineAccess);

    machine.Misbehave("find_user", GetParam().mischief);
    EXPECT_TRUE(Timed([&] { return host.UserTile(kAlice); }).Shows(SFI_OTP));
}

INSTANTIATE_TEST_SUITE_P(Deadline, SlowServerDeadline, testing::ValuesIn(kSlowServers),
                         [](const auto& server) { return std::string(server.param.name); });

// Its handshake too, and everything else that it sends, comes slowly. At 16 bytes a second the handshake outlasts the
// time-out. At 2,000 the probes reach the server, and their replies, long ones, cannot come back in time.
TEST_F(Deadline, ASlowPathToTheServerEndsASubmitAndASetUpInTime) {
    for (const auto& [bytesASecond, reached] : {std::pair{16, 0}, std::pair{slow_servers::kSlowPathBytesASecond, 2}}) {
        machine.StartServer({{"slow", bytesASecond}});
        for (int probe = 0; probe < reached; ++probe) machine.AnswerNext("get_system_time", slow_servers::kLongReply);
        Tile tile = Timed([&] { return host.OtherUserTile(); });
        EXPECT_EQ(tile.Text(SFI_LOGON_STATUS), "Offline: No access available") << bytesASecond;
        EXPECT_EQ(Timed([&] { return tile.SignIn(kAlice); }), kNoOfflineAccess) << bytesASecond;
        EXPECT_EQ(machine.TakeCommands(), std::vector<std::string>(reached, "get_system_time")) << bytesASecond;
    }
}

// And one that the server begins just inside it still counts. As in the transport's own test, half a second of margin
// covers the reply's way back on a busy machine.
TEST_F(Deadline, AReplyJustInsideTheTimeOutSignsIn) {
    registry.Set("ConnectionTimeoutSeconds", "10");
    machine.Misbehave("validate_oath_otp", {{"after", 9.5}, {"body", R"({"errorCode":0})"}});
    EXPECT_EQ(host.OtherUserTile().SignIn(kAlice, "123456"), kAliceIn);
}

// What is left of an exchange at its time-out may still run the DLL's code, and WinHTTP call into it, until the server
// stops or the connection drops. So the DLL stays loaded from then on; after exchanges that all ended in time, it
// unloads.
TEST(DeadlineLifetime, AnExchangeLeftToTheServerKeepsTheDllLoaded) {
    {
        LogonHost host;
        host.machine.registry.Set("ConnectionTimeoutSeconds", std::to_string(kSlowTimeOutSeconds));
        host.machine.Misbehave("validate_oath_otp", slow_servers::Stream(slow_servers::kFirstChunk, "0", 0.3));
        EXPECT_EQ(host.OtherUserTile().SignIn(kAlice, host.machine.TokenCode(kAlice)), kNoOfflineAccess);
        EXPECT_TRUE(host.CanUnload());
    }
    EXPECT_NE(GetModuleHandleW(L"VeltraneIdCredProv.dll"), nullptr);
    Sleep(3000);  // The server is gone with its host, and what was left of the exchange ends meanwhile.
}

// The caller of an exchange is woken only once the exchange's thread has left the DLL's code, so that the DLL can be
// unloaded at once. Each call that may wake the caller returns two seconds late: were the caller woken by the call
// itself, the DLL would be gone when it returned, and the process with it.
TEST(DeadlineLifetime, AnExchangeWakesItsCallerOnlyOnceItRunsNoneOfTheDllsCode) {
    constexpr DWORD kLate = 2000;
    static std::mutex mutex;
    static std::set<HANDLE> awaited;  // by the host's thread, now
    static DWORD hostThread;
    hostThread = GetCurrentThreadId();
    {
        LogonHost host;
        ImportOverrides faults(host.dll());
        OVERRIDE_IMPORT(faults, WaitForSingleObject, [](auto real, HANDLE handle, DWORD milliseconds) {
            if (GetCurrentThreadId() != hostThread) return real(handle, milliseconds);
            {
                const std::scoped_lock lock(mutex);
                awaited.insert(handle);
            }
            const DWORD result = real(handle, milliseconds);
            const std::scoped_lock lock(mutex);
            awaited.erase(handle);  // its value may come back for another handle
            return result;
        });
        OVERRIDE_IMPORT(faults, SetEvent, [](auto real, HANDLE event) {
            bool wakesTheHost = false;
            {
                const std::scoped_lock lock(mutex);
                wakesTheHost = awaited.contains(event);
            }
            const BOOL set = real(event);
            if (wakesTheHost) Sleep(kLate);
            return set;
        });
        OVERRIDE_IMPORT(faults, SetEventWhenCallbackReturns, [](auto real, auto... arguments) {
            real(arguments...);
            Sleep(kLate);
        });
        EXPECT_EQ(host.OtherUserTile().SignIn(kAlice, host.machine.TokenCode(kAlice)), kAliceIn);
        EXPECT_TRUE(host.CanUnload());
    }
    EXPECT_EQ(GetModuleHandleW(L"VeltraneIdCredProv.dll"), nullptr);
    Sleep(kLate + 1000);  // for any call held on the way back into the DLL to return
}

}  // namespace
