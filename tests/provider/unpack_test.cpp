/*
 * Checks that unpacking a logon buffer turns the offsets of its texts into pointers for all of
 * them or for none.
 */
#include "tests/support.h"

#include <ntsecapi.h>

#include "provider/serialization/kerberos.h"

namespace {

using Unpacking = UnitTest;

TEST_F(Unpacking, ConvertsOffsetsOnlyWhenEveryTextLiesInside) {
    const struct {
        size_t size;
        USHORT length, maximumLength;
        uintptr_t offset;
        bool converted;
    } cases[] = {
        {80, 8, 8, 72, true},
        {80, 8, 8, 73, false},
        {80, 4, 10, 72, false},
        {80, 100, 8, 72, false},
        {80, 8, 8, UINTPTR_MAX - 3, false},
        {63, 0, 0, 0, false},
    };
    for (const auto& [size, length, maximumLength, offset, converted] : cases) {
        KERB_INTERACTIVE_UNLOCK_LOGON buffer[2] = {};
        KERB_INTERACTIVE_LOGON& logon = buffer[0].Logon;
        logon.UserName = {2, 2, reinterpret_cast<PWSTR>(60)};
        logon.Password = {length, maximumLength, reinterpret_cast<PWSTR>(offset)};

        KerbInteractiveUnlockLogonUnpackInPlace({reinterpret_cast<uint8_t*>(buffer), size});
        const uintptr_t base = converted ? reinterpret_cast<uintptr_t>(buffer) : 0;
        // The user name fits in each case, yet it stays an offset when the buffer is refused for
        // another reason.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(logon.UserName.Buffer), base + 60) << length << ' ' << offset;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(logon.Password.Buffer), base + offset);
        EXPECT_EQ(logon.LogonDomainName.Buffer, nullptr);
    }
}

}  // namespace
