#include "tests/support.h"

#include <numeric>

#include "fido2/nfc/apdu_exchange.h"
#include "fido2/usb/ctaphid.h"

namespace {

class Apdu : public UnitTest {
protected:
    // The last of `answers` is repeated for ever.
    uint32_t Exchange(const ApduCommand& command, const std::vector<std::string>& answers) {
        sent.clear();
        const auto card = [&](ByteView frame, Bytes& answer) {
            answer = Unhex(answers[std::min(sent.size(), answers.size() - 1)]);
            sent.push_back(Hex(frame));
            return 0U;
        };
        return ExchangeApdu(command, card, response);
    }

    const ApduCommand getInfo{kNfcCtapMessage, {0x04}};
    std::vector<std::string> sent;
    ApduResponse response;
};

TEST_F(Apdu, IsFramedShortChainedOrExtended) {
    const auto data = [](size_t size) { return std::string(2 * size, 'D'); };
    const struct {
        size_t size;
        bool extended;
        std::vector<std::string> frames;
    } cases[] = {
        {255, false, {"00A40400FF" + data(255) + "00"}},
        {256, false, {"90A40400FF" + data(255), "00A4040001DD00"}},
        {510, false, {"90A40400FF" + data(255), "00A40400FF" + data(255) + "00"}},
        {1, true, {"00A40400000001DD0000"}},
        {65535, true, {"00A4040000FFFF" + data(65535) + "0000"}},
    };
    for (const auto& [size, extended, frames] : cases) {
        EXPECT_EQ(Exchange({kSelectByName, Bytes(size, 0xDD), extended}, {"9000"}), 0U);
        EXPECT_TRUE(sent == frames) << size;
    }
}

TEST_F(Apdu, ACommandTooLongForAnExtendedFrameIsNotSent) {
    EXPECT_EQ(Exchange({kNfcCtapMessage, Bytes(65536)}, {"9000"}), kApduCommandTooLong);
    EXPECT_THAT(sent, IsEmpty());
    EXPECT_THAT(machine.ReadTraceLog(), HasSubstr("The command is too long for one frame: 65536 bytes\n"));
}

TEST_F(Apdu, ALongAnswerIsCollectedAndABrokenChainStops) {
    EXPECT_EQ(Exchange(getInfo, {"01 6110", "0203 6105", "04 6101", "9000"}), 0U);
    EXPECT_THAT(sent, ElementsAre("80100000000001040000", "80C0000000", "80C0000000", "80C0000000"));
    EXPECT_TRUE(Hex(response.data) == "01020304" && response.sw == 0x9000);

    EXPECT_EQ(Exchange({kNfcCtapMessage, Bytes(600), false}, {"6A80"}), 0U);
    EXPECT_TRUE(sent.size() == 1 && response.sw == 0x6A80);

    EXPECT_EQ(Exchange(getInfo, {"6A"}), 0U);
    EXPECT_TRUE(response.data.empty() && response.sw == 0);
}

TEST_F(Apdu, AnAnswerThatNeverEndsFails) {
    EXPECT_EQ(Exchange(getInfo, {"6100"}), kApduAnswerTooLong);
    EXPECT_EQ(sent.size(), 1U + kMaxGetResponseRounds);
    std::vector<std::string> longest(1 + kMaxGetResponseRounds, "AA 6101");  // ends in the last round allowed
    longest.back() = "AA 9000";
    EXPECT_EQ(Exchange(getInfo, longest), 0U);
    EXPECT_EQ(response.data.size(), longest.size());
    EXPECT_EQ(Exchange(getInfo, {std::string(60000, 'A') + "6100"}), kApduAnswerTooLong);
    EXPECT_EQ(sent.size(), 3U);
}

TEST_F(Apdu, ATransmissionThatThrowsIsAFailure) {
    EXPECT_EQ(ExchangeApdu(
                  getInfo, [](ByteView, Bytes&) -> uint32_t { throw 0x80100069UL; }, response),
              0x80100069U);
    EXPECT_EQ(ExchangeApdu(
                  getInfo, [](ByteView, Bytes&) -> uint32_t { throw "?"; }, response),
              0x80100001U);
}

TEST_F(Apdu, TheTraceTakesAFrameApart) {
    registry.Set("LogLevel", "T");
    Exchange({kU2fAuthenticate, {0xA0, 0x01}, false}, {"9000"});
    const std::string log = machine.ReadTraceLog();
    EXPECT_THAT(log,
                HasSubstr("APDU breakdown: CLA=0x00, INS=0x02, P1=0x03, P2=0x00, Lc=0x02, Data=0xA0 0x01 , Le=0x00\n"));
    EXPECT_THAT(log, HasSubstr("CTAPHID breakdown: CID=0x00020300, CMD=0x02, LEN=0xA001\n"));
    EXPECT_THAT(
        log,
        HasSubstr("U2F breakdown: U2F: CLA=0x00, INS=0x02, P1=0x03, P2=0x00, Lc=0x02, Le=0x00, Data=0xA0 0x01 \n"));
}

using Step = CtapHidReassembler::Step;
constexpr ChannelId kChannel = {1, 2, 3, 4};

HidReport Report(const std::string& hex) {
    HidReport report{};
    std::ranges::copy(Unhex(hex), report.begin());
    return report;
}

TEST(CtapHid, AMessageIsCutIntoPacketsAndPutTogetherAgain) {
    for (const auto& [size, count] :
         std::map<size_t, size_t>{{0, 1}, {57, 1}, {58, 2}, {116, 2}, {117, 3}, {7609, 129}}) {
        Bytes payload(size);
        std::iota(payload.begin(), payload.end(), 1);
        const auto packets = FrameCtapHidMessage(kChannel, CTAPHID_CBOR, payload);
        ASSERT_EQ(packets.size(), count);

        CtapHidReassembler message(kChannel);
        for (const HidReport& packet : packets) {
            EXPECT_EQ(message.Take(packet), &packet == &packets.back() ? Step::complete : Step::partial);
        }
        EXPECT_EQ(message.payload(), payload);
    }
    EXPECT_THAT(FrameCtapHidMessage(kChannel, CTAPHID_MSG, Bytes(58, 0xDD)),
                ElementsAre(Report("01020304 83 003A" + std::string(114, 'D')), Report("01020304 00 DD")));
}

TEST(CtapHid, ReassemblyNamesWhatAKeyDidWrong) {
    const std::string start = "01020304 90 0100";
    const std::pair<std::vector<std::string>, Step> cases[] = {
        {{"01020304 BB 0001 02"}, Step::user_presence_needed},
        {{"01020304 BB 0001 01", "01020304 90 0001"}, Step::complete},
        {{"01020305 90 0001"}, Step::wrong_channel},
        {{"01020304 BF 0001 06"}, Step::device_error},
        {{"01020304 90 1DBA"}, Step::impossible_length},
        {{start, "01020304 01"}, Step::bad_continuation},
        {{start, "01020304 00", "01020304 00"}, Step::bad_continuation},
        {{start, "01020305 00"}, Step::bad_continuation},
    };
    for (const auto& [packets, last] : cases) {
        CtapHidReassembler message(kChannel);
        Step step = Step::partial;
        for (const std::string& packet : packets) step = message.Take(Report(packet));
        EXPECT_EQ(step, last) << packets.back();
    }
}

}  // namespace
