// Counts, per channel, how the window shows each job's end: the pictures the
// indicators are given and the lines that go into the log pane (taken as they are
// inserted, so lines trimmed away later still count). It keeps counts, not records,
// so a run of ten thousand jobs costs it no memory. Lives on the window's thread.
//
// A job that ends (rather than being stopped by the closing window) sets its
// indicator to UNKNOWN once at its start and to one end state, and writes one end
// line:
//   SUCCEEDED      "通道 n 烧录成功"
//   FAILED         "通道 n 烧录失败" (after "通道 n 状态异常:..." when a poll failed)
//                  or "启动通道 n 失败:..."
//   DISCONNECTED   "(短线)通道 n 失败:..." or "串口没有链接...." (no channel number)
#pragma once

#include <windows.h>

#include <array>
#include <deque>
#include <map>
#include <string>

#include "channels/channel_state.h"
#include "channels/channel_table.h"

class COrvalenTerminalDlg;

// The green line that sums up the jobs of one press of start-all.
bool IsBatchSummary(const std::wstring& message);

struct ChannelLineTally {
    std::array<long, kChannelStateCount> pictures{};  // indicator changes, by state
    long succeeded = 0;                               // "通道 n 烧录成功"
    long failed = 0;                                  // "通道 n 烧录失败"
    long statusFailed = 0;                            // "通道 n 状态异常:..."
    long checkFailed = 0;                             // "(短线)通道 n 失败:..."
    long startFailed = 0;                             // "启动通道 n 失败:..."
    long interrupted = 0;                             // "通道 n 烧录中断"
};

struct TallyCounts {
    std::array<ChannelLineTally, kChannelCount> channels{};
    long notConnected = 0;     // "串口没有链接...."
    long foreignPictures = 0;  // pictures that are none of the six
    long lines = 0;            // every line appended
    long batchSummaries = 0;   // "批次完成: ..." after the last job of a start-all
    // Reasons after the ':' of the failure lines, and the lines that end no job (the
    // link's reports, connect, disconnect), with how often each came.
    std::map<std::wstring, long> reasons;
    std::map<std::wstring, long> otherLines;

    // Jobs that took a channel: UNKNOWN pictures, less the second one of each
    // interrupted job (it shows UNKNOWN again as it ends).
    long Jobs() const;
    long Interrupted() const;
    long EndLines() const;      // lines that end a job
    long VerdictLines() const;  // verdicts the controller gave: 成功 + 失败 - 状态异常
    long Succeeded() const;

    // What happened since earlier (reasons and other lines included).
    TallyCounts Since(const TallyCounts& earlier) const;
};

class WindowJobTally {
  public:
    explicit WindowJobTally(const COrvalenTerminalDlg& dialog);
    ~WindowJobTally();
    WindowJobTally(const WindowJobTally&) = delete;
    WindowJobTally& operator=(const WindowJobTally&) = delete;

    const TallyCounts& Counts() const { return counts; }
    // The most text the pane ever held after an append, in positions.
    long LongestPane() const { return longestPane; }
    // The messages of the newest lines appended (at most kNewestKept), oldest first.
    const std::deque<std::wstring>& Newest() const { return newest; }
    static constexpr std::size_t kNewestKept = 64;

  private:
    void OnLine(const std::wstring& message);
    static LRESULT CALLBACK PaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);
    static LRESULT CALLBACK IndicatorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR self);

    const COrvalenTerminalDlg& dialog;
    HWND pane;
    std::array<HWND, kChannelCount> indicators{};
    TallyCounts counts;
    long longestPane = 0;
    std::deque<std::wstring> newest;
};

// Every job that ended has its end line, per channel, and its end picture; every
// picture is one of the six. Checks counts (all jobs ended: none was stopped).
void ExpectEveryJobEndedWithItsLine(const TallyCounts& counts);
// The same when the window's closing may have stopped jobs quietly: every end
// picture still has its line, and no job has more than one.
void ExpectEveryEndedJobHasItsLine(const TallyCounts& counts);
