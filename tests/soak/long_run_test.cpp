// A long run of the window against the controller: start-all pressed again each time
// every button is enabled, until the jobs asked for have run, without and with
// injected faults. When the window is idle its threads and handles come back to what
// they were after the first round, its memory stays flat, every job that ran has its
// end line and picture, and the log pane, held to a small text limit so that it trims
// all the time, never passes the limit and shows the newest lines. A handle left
// behind is named in the failure (its type, and for an event or a thread its kind or
// id) with the first checkpoint that counted it; every checkpoint line lists the
// handles it holds beyond the start.
//
// Sizes: ORVALEN_SOAK_JOBS (default 480) and ORVALEN_SOAK_FAULT_JOBS (default 192);
// scripts/soak long runs more than ten thousand.
#include <richedit.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "process_figures.h"
#include "soak_fixture.h"

namespace {

// Small enough to trim after a few rounds: some 200 lines of verdicts.
constexpr long kPaneLimit = 4000;
// Memory may grow this much after warm-up whatever the run's length (allocator slack,
// Wine's caches), and this much more per job between the two checkpoints compared: a
// leak of more than that fails once enough jobs lie between them.
constexpr SIZE_T kMemorySlackBytes = 4u << 20;
constexpr SIZE_T kMemoryPerJobBytes = 512;
constexpr auto kSettleTimeout = std::chrono::seconds(15);

struct Checkpoint {
    long jobs;
    ProcessFigures figures;
};

std::string Mib(SIZE_T bytes) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(bytes) / (1 << 20));
    return text;
}

class LongRun : public SoakTest {
  protected:
    // Presses start-all for jobs / 24 rounds against scenario; checks as it goes.
    void Run(const char* scenario, long jobs);

    // The pane's newest lines are the newest lines appended, the last one whole and in
    // its colours; the pane holds no more than its limit.
    void ExpectPaneShowsNewest() const;
    // Waits until the thread and handle counts are back at start; the figures then.
    ProcessFigures SettledFigures(const ProcessFigures& start) const;
};

void LongRun::ExpectPaneShowsNewest() const {
    const std::vector<PaneLine> lines = ReadPaneLines(dialog->notes);
    EXPECT_LE(PanePositions(dialog->notes), kPaneLimit);
    ASSERT_FALSE(lines.empty());
    const auto& newest = tally->Newest();
    const std::size_t compare = std::min(lines.size(), newest.size());
    for (std::size_t k = 1; k <= compare; ++k) {
        const std::wstring& shown = lines[lines.size() - k].text;
        ASSERT_EQ(shown.substr(std::min<std::size_t>(9, shown.size())), newest[newest.size() - k])
            << "pane line " << k << " from the end";
    }
    const std::wstring& last = newest.back();
    const bool green = last.find(L"烧录") != std::wstring::npos || IsBatchSummary(last);
    ExpectLine(dialog->notes, lines.back(), last, green ? kGreen : kRed);
}

ProcessFigures LongRun::SettledFigures(const ProcessFigures& start) const {
    // A worker leaves the gate just before its thread ends: the counts may lag a little.
    PumpUntil([&] { return CountThreadsOfThisProcess() <= start.threads; }, kSettleTimeout);
    // The record writer holds a file open while it appends the round's last lines.
    PumpUntil([&] { return dialog->records.Flush(std::chrono::milliseconds(0)); }, kSettleTimeout);
    ProcessFigures now = ReadProcessFigures();
    if (now.handles > start.handles) {
        PumpUntil(
            [&] {
                now = ReadProcessFigures();
                return now.handles <= start.handles;
            },
            kSettleTimeout);
    }
    return now;
}

void LongRun::Run(const char* scenario, long jobs) {
    ASSERT_TRUE(controller.Restart(scenario));
    dialog->notes.Send(EM_EXLIMITTEXT, 0, kPaneLimit);
    ASSERT_EQ(dialog->notes.GetLimitText(), kPaneLimit);
    ConnectToController();
    const auto imagesAtStart = dialog->channelStateImages;
    const ProcessFigures beforeWarmUp = ReadProcessFigures();

    // Warm-up round: Wine and the C runtime set up what they keep for later.
    Click(dialog->startAllButton);
    ASSERT_TRUE(WaitUntilIdle()) << "the warm-up round did not end";
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    const ProcessFigures start = ReadProcessFigures();
    const std::map<std::string, long long> countersAtStart = controller.Counters();
    const TallyCounts tallyAtStart = tally->Counts();

    const long rounds = std::max(1L, (jobs + kChannelCount - 1) / kChannelCount);
    const long checkpointEvery = std::max(1L, rounds / 20);
    // The pane fills in about 8 rounds; a short run still keeps two checkpoints.
    const long warmUpRounds = std::min(std::max(10L, rounds / 10), rounds - 1);
    std::vector<Checkpoint> checkpoints;
    ProcessFigures peak = start;
    const bool faults = std::string(scenario) == "faults";

    for (long round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(::testing::Message() << scenario << " round " << round);
        const TallyCounts before = tally->Counts();
        Click(dialog->startAllButton);
        ASSERT_TRUE(WaitUntilIdle()) << "the jobs of the round did not end: a hang";
        const TallyCounts delta = tally->Counts().Since(before);
        ASSERT_EQ(delta.Jobs(), kChannelCount);
        ExpectEveryJobEndedWithItsLine(delta);
        if (!faults) {
            ASSERT_EQ(delta.Succeeded(), kChannelCount - 1);
            ASSERT_EQ(delta.channels[6].failed, 1) << "channel 7's verdict is 2";
        }
        ASSERT_NO_FATAL_FAILURE(ExpectPaneShowsNewest());
        if (::testing::Test::HasFailure()) {
            return;
        }
        if (round % checkpointEvery == 0 || round == rounds) {
            const ProcessFigures now = SettledFigures(start);
            peak.threads = std::max(peak.threads, now.threads);
            peak.handles = std::max(peak.handles, now.handles);
            if (round >= warmUpRounds || round == rounds) {
                checkpoints.push_back({round * kChannelCount, now});
            }
        }
    }

    // Every job of the run was seen by the controller and has its line in the window.
    const TallyCounts run = tally->Counts().Since(tallyAtStart);
    const std::map<std::string, long long> counters = controller.Counters();
    const long long linkChecks =
        CounterOf(counters, "requests.link") - CounterOf(countersAtStart, "requests.link");
    const long long verdicts =
        CounterOf(counters, "verdicts") - CounterOf(countersAtStart, "verdicts");
    EXPECT_EQ(run.Jobs(), rounds * kChannelCount);
    EXPECT_EQ(linkChecks, run.Jobs()) << "each job asks for the link once";
    if (faults) {
        // A verdict in a reply the faults planned with a gap past the silence limit
        // ends its job as a failed poll ("Timeout..."), not as a verdict line; so may
        // one the controller sent after a long silence it did not plan (held up). Every
        // other verdict is shown.
        const long long heldBack = CounterOf(counters, "verdicts.held_back") -
                                   CounterOf(countersAtStart, "verdicts.held_back");
        const long long stretched = CounterOf(counters, "silences.stretched") -
                                    CounterOf(countersAtStart, "silences.stretched");
        EXPECT_LE(run.VerdictLines(), verdicts) << "a verdict line the controller did not give";
        EXPECT_GE(run.VerdictLines(), verdicts - heldBack - stretched)
            << "verdicts lost with no fault to explain them (held back " << heldBack
            << ", stretched silences " << stretched << ")";
    } else {
        EXPECT_EQ(verdicts, run.VerdictLines()) << "every verdict the controller gave is shown";
    }
    EXPECT_EQ(CounterOf(counters, "overlaps"), 0);

    // Idle again: threads and handles back where they were after the first round.
    const ProcessFigures end = SettledFigures(start);
    EXPECT_EQ(end.threads, start.threads) << "threads left behind";
    const auto grown =
        std::find_if(checkpoints.begin(), checkpoints.end(),
                     [&](const Checkpoint& c) { return c.figures.handles > start.handles; });
    // The long-lived locks that workers share hold no handle (SlimLock), so none may
    // appear even once: every new handle is named with where it was made.
    EXPECT_EQ(end.handles, start.handles)
        << "handles left behind: " << DescribeNewHandles(start.openHandles, end.openHandles)
        << "; first more than at start at the checkpoint after "
        << (grown == checkpoints.end() ? std::string("none") : std::to_string(grown->jobs))
        << " jobs";
    // GetGuiResources reports 0 under Wine; on Windows it counts, and must not grow.
    EXPECT_LE(end.gdiObjects, start.gdiObjects);
    EXPECT_LE(end.userObjects, start.userObjects);
    // The indicators only ever show the six pictures loaded at start.
    EXPECT_EQ(dialog->channelStateImages, imagesAtStart);
    for (HBITMAP image : dialog->channelStateImages) {
        EXPECT_EQ(::GetObjectType(image), static_cast<DWORD>(OBJ_BITMAP));
    }
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_NE(StateOf(i), -1) << "channel " << ChannelNumber(i);
    }
    EXPECT_EQ(run.foreignPictures, 0);

    // The pane trimmed (it holds far fewer lines than were written) and kept its limit.
    EXPECT_LE(tally->LongestPane(), kPaneLimit);
    EXPECT_LT(dialog->notes.LineCount(), run.lines) << "the pane should have trimmed";
    if (!faults) {
        // The newest 24 lines before the batch summary are the last round's verdicts,
        // one per channel.
        std::vector<PaneLine> lines = ReadPaneLines(dialog->notes);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(IsBatchSummary(lines.back().text.substr(9)));
        lines.pop_back();
        ASSERT_GE(lines.size(), static_cast<std::size_t>(kChannelCount));
        std::set<std::wstring> shown;
        for (std::size_t k = lines.size() - kChannelCount; k < lines.size(); ++k) {
            shown.insert(lines[k].text.substr(9));
        }
        for (int i = 0; i < kChannelCount; ++i) {
            const std::wstring number = std::to_wstring(ChannelNumber(i));
            const std::wstring verdict = i == 6 ? L" 烧录失败" : L" 烧录成功";
            EXPECT_EQ(shown.count(L"通道 " + number + verdict), 1u) << "channel " << number;
        }
    }

    // Memory stays flat after warm-up: the first checkpoint after it against the last.
    ASSERT_GE(checkpoints.size(), 2u) << "a run of " << rounds << " rounds compares nothing";
    const Checkpoint& first = checkpoints.front();
    const Checkpoint& last = checkpoints.back();
    const SIZE_T tolerance =
        kMemorySlackBytes + kMemoryPerJobBytes * static_cast<SIZE_T>(last.jobs - first.jobs);
    EXPECT_LE(last.figures.privateBytes, first.figures.privateBytes + tolerance)
        << "private bytes grew from " << Mib(first.figures.privateBytes) << " to "
        << Mib(last.figures.privateBytes) << " MiB over " << last.jobs - first.jobs << " jobs";
    EXPECT_LE(last.figures.workingSet, first.figures.workingSet + tolerance)
        << "working set grew from " << Mib(first.figures.workingSet) << " to "
        << Mib(last.figures.workingSet) << " MiB over " << last.jobs - first.jobs << " jobs";

    std::printf(
        "figures: soak %s jobs=%ld (+%d warm-up) verdict_lines=%ld controller_verdicts=%lld "
        "link_checks=%lld end_lines=%ld lines=%ld pane_lines=%d longest_pane=%ld/%ld "
        "other_lines=%zu reasons=%zu\n",
        scenario, run.Jobs(), kChannelCount, run.VerdictLines(), verdicts, linkChecks,
        run.EndLines(), run.lines, dialog->notes.LineCount(), tally->LongestPane(), kPaneLimit,
        run.otherLines.size(), run.reasons.size());
    std::printf("figures: soak %s before warm-up %s\n", scenario, Describe(beforeWarmUp).c_str());
    std::printf("figures: soak %s start %s\n", scenario, Describe(start).c_str());
    std::printf("figures: soak %s peak idle threads=%d handles=%lu\n", scenario, peak.threads,
                static_cast<unsigned long>(peak.handles));
    std::printf("figures: soak %s end %s\n", scenario, Describe(end).c_str());
    for (const Checkpoint& checkpoint : checkpoints) {
        std::printf("figures: soak %s checkpoint jobs=%ld %s new_handles=%s\n", scenario,
                    checkpoint.jobs, Describe(checkpoint.figures).c_str(),
                    DescribeNewHandles(start.openHandles, checkpoint.figures.openHandles).c_str());
    }
    for (const auto& [reason, count] : run.reasons) {
        std::printf("figures: soak %s reason x%ld: %s\n", scenario, count, Utf8(reason).c_str());
    }
    std::fflush(stdout);
}

}  // namespace

TEST_F(LongRun, StartAllAgainAndAgainWithoutFaults) {
    Run("plain", SoakSetting("ORVALEN_SOAK_JOBS", 480));
}

TEST_F(LongRun, StartAllAgainAndAgainWithFaults) {
    Run("faults", SoakSetting("ORVALEN_SOAK_FAULT_JOBS", 192));
}
