#include "tests/support.h"

#include <regex>
#include <thread>

#include "client/log/log.h"

namespace {

class Log : public UnitTest {
protected:
    // The letters of the lines that one call at each level adds.
    std::string LevelsWritten() {
        const size_t before = machine.ReadTraceLog().size();
        for (const auto log : {LogError, LogWarning, LogInfo, LogTrace}) log("%s", "line");
        std::string letters;
        std::istringstream lines(machine.ReadTraceLog().substr(before));
        for (std::string line; std::getline(lines, line);) letters += line.at(24);
        return letters;
    }

    std::vector<std::tuple<DWORD, WORD, WORD>> Reported() {
        std::vector<std::tuple<DWORD, WORD, WORD>> reported;
        for (const Event& event : machine.events.Take()) reported.emplace_back(event.id, event.type, event.category);
        return reported;
    }
};

struct Widget {
    static const char* Work(const std::vector<int>& /*input*/) {
        LOG_SCOPE();
        [] { LOG_INFO("%d%% of %s", 50, "it"); }();
        return "";
    }
};

TEST_F(Log, TheLevelComesFromLogLevelOrElseFromTraceOn) {
    EXPECT_EQ(LevelsWritten(), "EW");
    registry.Set("TraceOn", "t");
    EXPECT_EQ(LevelsWritten(), "EWIT");

    const Settings levels = {{"1", "EWIT"}, {"Trace", "EWIT"}, {"i", "EWI"}, {"warning", "EW"},           {"E", "E"},
                             {"0", ""},     {"", ""},          {"x", ""},    {"Errors, only 16.", "EWIT"}};
    for (const auto& [setting, letters] : levels) {
        registry.Set("LogLevel", setting);
        EXPECT_EQ(LevelsWritten(), letters) << setting;
    }
}

TEST_F(Log, ALineIsSignedAndGoesIntoTheDaysFile) {
    Configure(machine, {{"LogLevel", "T"}, {"TraceFilePath", machine.folder.string() + '\\'}});
    Widget::Work({});

    const std::string log = machine.ReadTraceLog();
    const auto line = [](const char* level, const char* text) {
        return std::string(R"(\d{4}-\d\d-\d\d_\d\d\.\d\d\.\d\d\.\d{3}:)") + level + R"(: \[TID:)" +
               std::to_string(GetCurrentThreadId()) + R"(\] Widget::Work\[\d+\]: )" + text + '\n';
    };
    EXPECT_TRUE(std::regex_match(log, std::regex(line("T", "START") + line("I", "50% of it") + line("T", "END"))))
        << log;
    EXPECT_TRUE(std::filesystem::exists(machine.folder / ("CredProv_" + log.substr(0, 10) + ".log")));
}

TEST_F(Log, LinesAreMirroredAsTheTwoSwitchesSay) {
    using Row = std::tuple<DWORD, WORD, WORD>;
    const Row error{0xC00203E8, 1, 0}, warning{0x800203E9, 2, 0}, information{0x400203EA, 4, 0};
    registry.Set("LogLevel", "T");
    LevelsWritten();
    EXPECT_THAT(Reported(), ElementsAre(error, warning, information));

    registry.Set("WriteTraceToEventLog", "T");
    LevelsWritten();
    EXPECT_THAT(Reported(), ElementsAre(error, warning, information, information));

    registry.Set("WriteToEventLog", "0");
    LevelsWritten();
    EXPECT_THAT(Reported(), IsEmpty());
}

TEST_F(Log, AnEventIsReportedOnceWhateverBecomesOfItsLine) {
    EXPECT_TRUE(LogEvent(kBypassUsed, 3, "%s", "100%1"));
    EXPECT_THAT(machine.ReadTraceLog(), HasSubstr(":W: "));
    EXPECT_THAT(machine.events.Take(), ElementsAre(testing::Field(&Event::text, "100%1")));

    Configure(machine, {{"WriteToEventLog", "0"}, {"LogLevel", "E"}});
    for (const DWORD id : {kFailed, kSucceeded, 0x00000001UL}) EXPECT_TRUE(LogEvent(id, 1, "text"));
    EXPECT_THAT(Reported(),
                ElementsAre(std::tuple(kFailed, 1, 1), std::tuple(kSucceeded, 4, 1), std::tuple(1UL, 2, 1)));
}

TEST_F(Log, AFileThatCannotBeOpenedMirrorsNothing) {
    for (const Settings& settings : {Settings{{"LogFilenameBase", std::string(600, 'x')}},
                                     Settings{{"LogFilenameBase", "x"}, {"TraceFilePath", "C:\\no\\such\\folder"}}}) {
        Configure(machine, settings);
        EXPECT_FALSE(LogError("lost"));
        EXPECT_FALSE(LogEvent(kFailed, 1, "kept"));
        EXPECT_THAT(machine.events.Take(), ElementsAre(testing::Field(&Event::text, "kept")));
    }
}

TEST_F(Log, ThreadsNeverMixTheirLines) {
    const auto write = [](char letter) {
        for (int i = 0; i < 25; ++i) LogError("%s", std::string(9000, letter).c_str());
    };
    { const std::jthread first(write, 'a'), second(write, 'b'); }
    int count = 0;
    std::istringstream lines(machine.ReadTraceLog());
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_EQ(line.substr(line.find("] ") + 2), std::string(9000, line.back()));
    }
    EXPECT_EQ(count, 50);
}

}  // namespace
