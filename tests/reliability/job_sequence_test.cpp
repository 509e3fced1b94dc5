// The journal reader must accept exactly the legal job sequences; the fault runs rely
// on it to call a job good or bad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/channel_state.h"
#include "job_sequence.h"

namespace {

constexpr unsigned long kRed = 255;
constexpr unsigned long kGreen = 57600;

JobEvent Off() {
    // The constructor's defaults fill the rest: state -1, no text, colour 0.
    return {JobEvent::Disable};
}
JobEvent On() {
    return {JobEvent::Enable};
}
JobEvent S(ChannelState state) {
    return {JobEvent::State, state};
}
JobEvent Red(const std::string& text) {
    // The -1 only fills the state's place, which comes before text in the constructor; ReadJob
    // looks at the state of State events alone.
    return {JobEvent::Note, -1, text, kRed};
}
JobEvent Green(const std::string& text) {
    return {JobEvent::Note, -1, text, kGreen};
}

// Runs one sequence for each JobEnding and checks three things: no problem is reported, the ending
// is the right one, and the reason is exactly what follows the colon of the failure line.
TEST(JobSequenceTest, AcceptsEveryLegalEnding) {
    struct Case {
        const char* name;
        std::vector<JobEvent> events;
        JobEnding ending;
        // Empty for the endings whose lines carry no reason: a failed link check and both burn
        // verdicts.
        std::string reason;
    };
    // Channel index 4, number 5.
    const Case cases[] = {
        {"link check fails after the link's report",
         {Off(), S(CHANNEL_UNKNOWN), Red("Serial port exception..."), S(CHANNEL_DISCONNECTED),
          Red("串口没有链接...."), On()},
         JobEnding::LinkFailed,
         ""},
        {"channel check refused",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_DISCONNECTED),
          Red("(短线)通道 5 失败:cmdError:Is Busy Now"), On()},
         JobEnding::CheckFailed,
         "cmdError:Is Busy Now"},
        {"start times out",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_CONNECTED), Red("Timeout..."), S(CHANNEL_FAILED),
          Red("启动通道 5 失败:Timeout..."), On()},
         JobEnding::StartFailed,
         "Timeout..."},
        {"status query fails",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_CONNECTED), S(CHANNEL_BUSY),
          Red("通道 5 状态异常:Package Head Error"), S(CHANNEL_FAILED), Green("通道 5 烧录失败"),
          On()},
         JobEnding::StatusFailed,
         "Package Head Error"},
        {"burn succeeds",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_CONNECTED), S(CHANNEL_BUSY), S(CHANNEL_SUCCEEDED),
          Green("通道 5 烧录成功"), On()},
         JobEnding::Succeeded,
         ""},
        {"burn fails",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_CONNECTED), S(CHANNEL_BUSY), S(CHANNEL_FAILED),
          Green("通道 5 烧录失败"), On()},
         JobEnding::BurnFailed,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 4 makes ReadJob look for "通道 5" in the lines. The result is left empty because
        // ReadJob judges by the events alone. The reading owns its strings, so it may outlive this
        // temporary journal.
        const JobReading reading = ReadJob({4, c.events, std::nullopt});
        EXPECT_EQ(reading.problem, "");
        // This compares pointers, which works because JobEndingName returns the same literal for
        // the same ending; a failure then prints readable names instead of numbers.
        EXPECT_EQ(JobEndingName(reading.ending), JobEndingName(c.ending));
        EXPECT_EQ(reading.reason, c.reason);
    }
}

// Each case departs from a legal sequence in one point, so a case that passes as legal shows which
// rule ReadJob no longer keeps.
TEST(JobSequenceTest, RejectsSequencesNoJobMayProduce) {
    struct Case {
        const char* name;
        std::vector<JobEvent> events;
    };
    // The cases fail at different depths. With busy skipped, the walk stops at CHANNEL_SUCCEEDED,
    // where only CHANNEL_FAILED or CHANNEL_BUSY may follow. With a differing reason, every event
    // is consumed and only the closing comparison of reason and report objects.
    const Case cases[] = {
        {"button never enabled again",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_CONNECTED), S(CHANNEL_BUSY), S(CHANNEL_SUCCEEDED),
          Green("通道 5 烧录成功")}},
        {"indicator disagrees with the verdict line",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_CONNECTED), S(CHANNEL_BUSY), S(CHANNEL_FAILED),
          Green("通道 5 烧录成功"), On()}},
        {"verdict of another channel",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_CONNECTED), S(CHANNEL_BUSY), S(CHANNEL_SUCCEEDED),
          Green("通道 6 烧录成功"), On()}},
        {"verdict in red",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_CONNECTED), S(CHANNEL_BUSY), S(CHANNEL_FAILED),
          Red("通道 5 烧录失败"), On()}},
        {"busy skipped",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_CONNECTED), S(CHANNEL_SUCCEEDED),
          Green("通道 5 烧录成功"), On()}},
        {"a link report before a step that succeeded",
         {Off(), S(CHANNEL_UNKNOWN), Red("Timeout..."), S(CHANNEL_CONNECTED), S(CHANNEL_BUSY),
          S(CHANNEL_SUCCEEDED), Green("通道 5 烧录成功"), On()}},
        {"reason differs from the link's report",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_CONNECTED), Red("Timeout..."), S(CHANNEL_FAILED),
          Red("启动通道 5 失败:Serial port exception..."), On()}},
        {"status failure without its verdict",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_CONNECTED), S(CHANNEL_BUSY),
          Red("通道 5 状态异常:Timeout..."), S(CHANNEL_FAILED), On()}},
        {"a line after the button came back",
         {Off(), S(CHANNEL_UNKNOWN), S(CHANNEL_DISCONNECTED), Red("串口没有链接...."), On(),
          Red("Timeout...")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the presence of a problem is checked, so the messages can be reworded without
        // touching this test.
        EXPECT_NE(ReadJob({4, c.events, std::nullopt}).problem, "");
    }
}

}  // namespace
