/*
 * Observes a window from outside by subclassing its log pane and its channel indicators. PaneProc
 * picks out appended lines and hands them to OnLine, which sorts each into one kind of count;
 * IndicatorProc counts each new picture by channel and state. Both write to the same TallyCounts,
 * without a lock, since window procedures run on the window's thread. Since turns two snapshots
 * into the counts of one period, and the two Expect functions check that pictures and lines tell
 * the same story.
 */
#include "window_job_tally.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <cwctype>

#include <gtest/gtest.h>

#include "ui/orvalen_terminal_dlg.h"

namespace {

// The pane uses this id and indicator i uses kTapId + i, from which IndicatorProc gets the channel
// back. The pane and indicator 0 may share a value because a subclass is identified per window and
// procedure.
constexpr UINT_PTR kTapId = 0x50AC;

// When message is prefix, a channel number 1-24 and then tail (or, with an empty
// tail, tail followed by anything), gives the channel index and what follows tail.
bool MatchChannelLine(const std::wstring& message, const std::wstring& prefix,
                      const std::wstring& tail, int& index, std::wstring& rest) {
    // For "通道 7 烧录成功" with prefix "通道 " and tail " 烧录成功", the digit gives number 7, index becomes
    // 6 and rest is empty. Both outputs are written only on a match, so OnLine can try one pattern
    // after another with the same variables.
    if (message.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    std::size_t at = prefix.size();
    int number = 0;
    const std::size_t digitsFrom = at;
    // Three digits at most keep number from overflowing on a long run of digits; "1234" stops at
    // 123, which the range check rejects.
    while (at < message.size() && std::iswdigit(message[at]) && at - digitsFrom < 3) {
        number = number * 10 + (message[at] - L'0');
        ++at;
    }
    if (at == digitsFrom || number < 1 || number > kChannelCount ||
        message.compare(at, tail.size(), tail) != 0) {
        return false;
    }
    index = number - 1;
    rest = message.substr(at + tail.size());
    return true;
}

template <typename Map>
void Subtract(Map& from, const Map& earlier) {
    for (const auto& [key, count] : earlier) {
        // Equal counts cancel and leave the map, so it lists only what changed: 5 less 3 stays as
        // 2, and 5 less 5 is erased.
        if ((from[key] -= count) == 0) {
            from.erase(key);
        }
    }
}

}  // namespace

long TallyCounts::Jobs() const {
    long jobs = 0;
    for (const ChannelLineTally& channel : channels) {
        // Ten jobs of which one was interrupted give 11 UNKNOWN pictures, and 11 - 1 is 10.
        jobs += channel.pictures[CHANNEL_UNKNOWN] - channel.interrupted;
    }
    return jobs;
}

long TallyCounts::Interrupted() const {
    long jobs = 0;
    for (const ChannelLineTally& channel : channels) {
        jobs += channel.interrupted;
    }
    return jobs;
}

long TallyCounts::EndLines() const {
    long lines = notConnected;
    for (const ChannelLineTally& channel : channels) {
        // statusFailed is left out: its line comes before the job's 烧录失败 line, and adding it would
        // count that job twice.
        lines += channel.succeeded + channel.failed + channel.checkFailed + channel.startFailed +
                 channel.interrupted;
    }
    return lines;
}

long TallyCounts::VerdictLines() const {
    long lines = 0;
    for (const ChannelLineTally& channel : channels) {
        // A failed poll writes 烧录失败 without a verdict from the controller. With 8 succeeded, 3
        // failed and 1 statusFailed, there were 10 verdicts.
        lines += channel.succeeded + channel.failed - channel.statusFailed;
    }
    return lines;
}

long TallyCounts::Succeeded() const {
    long lines = 0;
    for (const ChannelLineTally& channel : channels) {
        lines += channel.succeeded;
    }
    return lines;
}

TallyCounts TallyCounts::Since(const TallyCounts& earlier) const {
    // Expects earlier to be a snapshot of the same tally; as the counts only grow, no difference
    // is then negative.
    TallyCounts delta = *this;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        ChannelLineTally& now = delta.channels[i];
        const ChannelLineTally& then = earlier.channels[i];
        for (std::size_t state = 0; state < now.pictures.size(); ++state) {
            now.pictures[state] -= then.pictures[state];
        }
        now.succeeded -= then.succeeded;
        now.failed -= then.failed;
        now.statusFailed -= then.statusFailed;
        now.checkFailed -= then.checkFailed;
        now.startFailed -= then.startFailed;
        now.interrupted -= then.interrupted;
    }
    delta.notConnected -= earlier.notConnected;
    delta.foreignPictures -= earlier.foreignPictures;
    delta.lines -= earlier.lines;
    delta.batchSummaries -= earlier.batchSummaries;
    Subtract(delta.reasons, earlier.reasons);
    Subtract(delta.otherLines, earlier.otherLines);
    return delta;
}

// Windows keeps the plain this pointer for each subclass, so the object must stay at its address
// until the destructor removes them; this is why copying is deleted. It must be built on the
// window's thread, because SetWindowSubclass does not work across threads.
WindowJobTally::WindowJobTally(const COrvalenTerminalDlg& dialog)
    : dialog(dialog), pane(dialog.notes.GetSafeHwnd()) {
    ::SetWindowSubclass(pane, &WindowJobTally::PaneProc, kTapId, reinterpret_cast<DWORD_PTR>(this));
    for (std::size_t i = 0; i < indicators.size(); ++i) {
        indicators[i] = dialog.channelIndicators[i].GetSafeHwnd();
        ::SetWindowSubclass(indicators[i], &WindowJobTally::IndicatorProc, kTapId + i,
                            reinterpret_cast<DWORD_PTR>(this));
    }
}

WindowJobTally::~WindowJobTally() {
    // The window may be gone already; its controls then took the subclasses along.
    if (::IsWindow(pane)) {
        ::RemoveWindowSubclass(pane, &WindowJobTally::PaneProc, kTapId);
    }
    for (std::size_t i = 0; i < indicators.size(); ++i) {
        if (::IsWindow(indicators[i])) {
            ::RemoveWindowSubclass(indicators[i], &WindowJobTally::IndicatorProc, kTapId + i);
        }
    }
}

LRESULT CALLBACK WindowJobTally::PaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR self) {
    auto* tally = reinterpret_cast<WindowJobTally*>(self);
    // WM_NCDESTROY is the last message a window gets, so the subclass is removed here before the
    // message is passed on.
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &WindowJobTally::PaneProc, id);
        return ::DefSubclassProc(window, message, wParam, lParam);
    }
    if (message != EM_REPLACESEL || lParam == 0) {
        return ::DefSubclassProc(window, message, wParam, lParam);
    }
    const std::wstring inserted(reinterpret_cast<const wchar_t*>(lParam));
    // The pane handles the insertion first, so that the length measured below includes the new
    // line.
    const LRESULT result = ::DefSubclassProc(window, message, wParam, lParam);
    // An append inserts "hh:mm:ss message\n"; trimming replaces old lines by nothing.
    if (inserted.size() >= 10 && inserted.back() == L'\n') {
        // Asks for an exact count in characters; 1200 is the UTF-16 code page.
        GETTEXTLENGTHEX request{GTL_NUMCHARS | GTL_PRECISE, 1200};
        const long positions = static_cast<long>(
            ::SendMessageW(window, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&request), 0));
        tally->longestPane = std::max(tally->longestPane, positions);
        // The clock and its space take 9 characters and the newline 1. "12:34:56 abc\n" has 13, so
        // 3 are taken from position 9: "abc".
        tally->OnLine(inserted.substr(9, inserted.size() - 10));
    }
    return result;
}

LRESULT CALLBACK WindowJobTally::IndicatorProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam, UINT_PTR id, DWORD_PTR self) {
    auto* tally = reinterpret_cast<WindowJobTally*>(self);
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &WindowJobTally::IndicatorProc, id);
    } else if (message == STM_SETIMAGE && wParam == IMAGE_BITMAP) {
        const auto& images = tally->dialog.channelStateImages;
        const auto found =
            std::find(images.begin(), images.end(), reinterpret_cast<HBITMAP>(lParam));
        // An id of kTapId + 6 gives index 6, which is channel 7.
        const std::size_t index = id - kTapId;
        if (found == images.end() || index >= kChannelCount) {
            ++tally->counts.foreignPictures;
        } else {
            ++tally->counts.channels[index]
                  .pictures[static_cast<std::size_t>(found - images.begin())];
        }
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

bool IsBatchSummary(const std::wstring& message) {
    // Searching backwards from position 0 can match only at the start of the message.
    return message.rfind(L"批次完成: ", 0) == 0;
}

// The line is counted and kept in newest before it is sorted, so both include lines of every kind.
// The branches exclude each other, so one line raises one kind of count.
void WindowJobTally::OnLine(const std::wstring& message) {
    ++counts.lines;
    newest.push_back(message);
    if (newest.size() > kNewestKept) {
        newest.pop_front();
    }
    int index = -1;
    std::wstring rest;
    // The verdict lines must end after the tail; with further text they fall through to
    // otherLines. The failure lines below carry a reason there instead.
    if (MatchChannelLine(message, L"通道 ", L" 烧录成功", index, rest) && rest.empty()) {
        ++counts.channels[static_cast<std::size_t>(index)].succeeded;
    } else if (MatchChannelLine(message, L"通道 ", L" 烧录失败", index, rest) && rest.empty()) {
        ++counts.channels[static_cast<std::size_t>(index)].failed;
    } else if (MatchChannelLine(message, L"通道 ", L" 烧录中断", index, rest) && rest.empty()) {
        ++counts.channels[static_cast<std::size_t>(index)].interrupted;
    } else if (MatchChannelLine(message, L"通道 ", L" 状态异常:", index, rest)) {
        // Not yet the job's end: the 烧录失败 line that follows raises failed as well.
        ++counts.channels[static_cast<std::size_t>(index)].statusFailed;
        ++counts.reasons[rest];
    } else if (MatchChannelLine(message, L"(短线)通道 ", L" 失败:", index, rest)) {
        ++counts.channels[static_cast<std::size_t>(index)].checkFailed;
        ++counts.reasons[rest];
    } else if (MatchChannelLine(message, L"启动通道 ", L" 失败:", index, rest)) {
        ++counts.channels[static_cast<std::size_t>(index)].startFailed;
        ++counts.reasons[rest];
    } else if (message == L"串口没有链接....") {
        ++counts.notConnected;
    } else if (IsBatchSummary(message)) {
        ++counts.batchSummaries;
    } else {
        // Equal messages share one entry, so the map grows with the number of different texts, not
        // with the number of lines.
        ++counts.otherLines[message];
    }
}

namespace {

// Holds whether or not jobs were stopped, so both public checks start with it: each end picture
// must be explained by a line.
void ExpectEndPicturesMatchLines(const TallyCounts& counts) {
    EXPECT_EQ(counts.foreignPictures, 0) << "an indicator showed a picture that is none of the six";
    long disconnectedPictures = 0;
    long checkFailedLines = 0;
    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(::testing::Message() << "channel " << ChannelNumber(i));
        const ChannelLineTally& channel = counts.channels[static_cast<std::size_t>(i)];
        EXPECT_EQ(channel.pictures[CHANNEL_SUCCEEDED], channel.succeeded);
        // A job shows FAILED in two cases, after a 烧录失败 line and after a failed start.
        EXPECT_EQ(channel.pictures[CHANNEL_FAILED], channel.failed + channel.startFailed);
        EXPECT_LE(channel.statusFailed, channel.failed) << "a failed poll ends in 烧录失败";
        // Only a lower bound per channel, because the 串口没有链接 line names no channel. Two
        // DISCONNECTED pictures with one checkFailed line are possible here; the sum over the
        // channels below must then find the other in notConnected.
        EXPECT_GE(channel.pictures[CHANNEL_DISCONNECTED], channel.checkFailed);
        disconnectedPictures += channel.pictures[CHANNEL_DISCONNECTED];
        checkFailedLines += channel.checkFailed;
    }
    EXPECT_EQ(disconnectedPictures, checkFailedLines + counts.notConnected);
}

}  // namespace

void ExpectEveryJobEndedWithItsLine(const TallyCounts& counts) {
    ExpectEndPicturesMatchLines(counts);
    EXPECT_EQ(counts.EndLines(), counts.Jobs()) << "every job that ran writes one end line";
    for (int i = 0; i < kChannelCount; ++i) {
        const ChannelLineTally& channel = counts.channels[static_cast<std::size_t>(i)];
        // An interrupted job ends in a second UNKNOWN picture.
        const long ends = channel.pictures[CHANNEL_SUCCEEDED] + channel.pictures[CHANNEL_FAILED] +
                          channel.pictures[CHANNEL_DISCONNECTED] + 2 * channel.interrupted;
        // With 3 jobs succeeded, 1 failed and 1 interrupted there are 6 UNKNOWN pictures, and the
        // ends are 3 + 1 + 2 = 6.
        EXPECT_EQ(ends, channel.pictures[CHANNEL_UNKNOWN])
            << "channel " << ChannelNumber(i) << ": every job ends in one end picture";
    }
}

void ExpectEveryEndedJobHasItsLine(const TallyCounts& counts) {
    ExpectEndPicturesMatchLines(counts);
    // A job stopped by the closing window has its UNKNOWN picture but no end line, so Jobs may be
    // the larger number.
    EXPECT_LE(counts.EndLines(), counts.Jobs()) << "no job writes two end lines";
}
