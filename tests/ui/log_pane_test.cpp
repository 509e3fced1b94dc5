// The log pane: one whole, correctly coloured line per append, from any thread, also
// when the control's text limit is reached.
#include <windows.h>

#include <richedit.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "ui/window_log_callback.h"
#include "window_fixture.h"

namespace {

// Neighbouring lines get different colours through i % 4, so a colour that spilled into the next
// line would show.
constexpr COLORREF kColours[] = {kGreen, kOrange, kRed, RGB(12, 34, 56)};

}  // namespace

TEST_F(WindowTest, LineBreaksInAMessageBecomeSpaces) {
    // Each \r and each \n becomes a space of its own: \r\n gives two, three \n give three, and
    // those at the ends are not trimmed.
    const struct {
        const wchar_t* message;
        const wchar_t* shown;
    } cases[] = {
        {L"a\r\nb", L"a  b"},
        {L"\nleading and trailing\r", L" leading and trailing "},
        {L"x\n\n\ny", L"x   y"},
        {L"", L""},  // stamp, space and the line break; only the break takes the colour
        {L"通道 3 烧录成功", L"通道 3 烧录成功"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.message)));
        dialog->notes.AppendNote(c.message, kOrange);
        const auto lines = ReadPaneLines(dialog->notes);
        ASSERT_FALSE(lines.empty());
        ExpectLine(dialog->notes, lines.back(), c.shown, kOrange);
        // The cases share one pane that keeps growing, so the count is compared with the lines
        // just read, not with a fixed number.
        EXPECT_EQ(static_cast<int>(lines.size()), dialog->notes.LineCount());
    }
}

TEST_F(WindowTest, EveryLineKeepsItsColoursAfterHundredsOfAppends) {
    constexpr int kAppends = 400;
    for (int i = 0; i < kAppends; ++i) {
        // Every seventh message (0, 7, 14 and so on) brings its own \r\n, which must show as two
        // trailing spaces and not as another line.
        dialog->notes.AppendNote(L"line " + std::to_wstring(i) + (i % 7 == 0 ? L"\r\n" : L""),
                                 kColours[i % 4]);
    }
    const auto lines = ReadPaneLines(dialog->notes);
    // The pane already holds the start hint, so append i is found at index i + 1.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kAppends + 1));
    for (int i = 0; i < kAppends; ++i) {
        SCOPED_TRACE(::testing::Message() << "line " << i);
        ExpectLine(dialog->notes, lines[static_cast<std::size_t>(i + 1)],
                   L"line " + std::to_wstring(i) + (i % 7 == 0 ? L"  " : L""), kColours[i % 4]);
    }
    EXPECT_EQ(dialog->notes.LineCount(), kAppends + 1);

    // Once the posted scroll requests are served, the newest line is in view.
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    POINTL corner{};
    // A rich edit control takes the point to fill in WPARAM and the character index in LPARAM; the
    // answer is in client coordinates.
    dialog->notes.Send(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&corner), lines.back().start);
    RECT client{};
    ::GetClientRect(dialog->notes.GetSafeHwnd(), &client);
    EXPECT_GE(corner.y, 0);
    EXPECT_LT(corner.y, client.bottom);
}

TEST_F(WindowTest, LinkReportsLongerThanTheShortBufferArriveWhole) {
    const WindowLogCallback callback{dialog.get()};
    // 126 to 129 step across the length at which text and its terminator stop fitting in 128
    // characters: 127 still fits, 128 does not.
    const struct {
        std::size_t length;
    } cases[] = {{0}, {1}, {126}, {127}, {128}, {129}, {300}, {5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "length " << c.length);
        std::string text;
        for (std::size_t i = 0; i < c.length; ++i) {
            // The running alphabet shows a lost or repeated piece in the comparison, not just a
            // wrong length.
            text.push_back(static_cast<char>('a' + i % 26));
        }
        // As a COLORREF, 255 sets only the low byte, which is red; hence kRed below.
        callback(text, 255);
        const auto lines = ReadPaneLines(dialog->notes);
        ExpectLine(dialog->notes, lines.back(), std::wstring(text.begin(), text.end()), kRed);
    }
    // The channel jobs' UTF-8 lines.
    dialog->AppendNote("串口没有链接....", 255);
    ExpectLine(dialog->notes, ReadPaneLines(dialog->notes).back(), L"串口没有链接....", kRed);
}

TEST_F(WindowTest, ConcurrentAppendsStayWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 40;
    std::atomic<int> finished{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it; what is captured by reference outlives
        // the threads, which are joined below.
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLinesEach; ++i) {
                dialog->notes.AppendNote(
                    L"writer " + std::to_wstring(t) + L" line " + std::to_wstring(i),
                    RGB(10 * t, 200, i));
            }
            ++finished;
        });
    }
    // The writers wait in SendMessage for this thread to take each line.
    const bool done = PumpUntil([&] { return finished.load() == kThreads; });
    // Joining before the pump would deadlock, as the writers need this thread to serve their
    // messages. The assertion on done waits until after the joins because destroying a joinable
    // std::thread ends the process.
    for (auto& writer : writers) {
        writer.join();
    }
    ASSERT_TRUE(done);

    const auto lines = ReadPaneLines(dialog->notes);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(1 + kThreads * kLinesEach));
    EXPECT_EQ(dialog->notes.LineCount(), 1 + kThreads * kLinesEach);
    // Writers may interleave freely, but each one's own numbers must run 0, 1, 2 and so on;
    // next[t] is the number due from writer t.
    std::vector<int> next(kThreads, 0);
    for (std::size_t n = 1; n < lines.size(); ++n) {
        SCOPED_TRACE(::testing::PrintToString(lines[n].text));
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::swscanf(lines[n].text.c_str() + 9, L"writer %d line %d", &t, &i), 2);
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++) << "each writer's lines in order";
        ExpectLine(dialog->notes, lines[n],
                   L"writer " + std::to_wstring(t) + L" line " + std::to_wstring(i),
                   RGB(10 * t, 200, i));
    }
}

TEST_F(WindowTest, OldestLinesGiveWayAtTheTextLimit) {
    constexpr long kLimit = 300;
    dialog->notes.Send(EM_EXLIMITTEXT, 0, kLimit);
    ASSERT_EQ(dialog->notes.GetLimitText(), kLimit);

    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(::testing::Message() << "append " << i);
        // The tail runs through 0, 7, 14, 21 and 28 dots, so a new line is often longer than the
        // oldest one and needs more than one line's room.
        const std::wstring message = L"message number " + std::to_wstring(i) +
                                     std::wstring(static_cast<std::size_t>(i % 5) * 7, L'.');
        dialog->notes.AppendNote(message, kColours[i % 4]);
        EXPECT_LE(PanePositions(dialog->notes), kLimit);
        const auto lines = ReadPaneLines(dialog->notes);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(static_cast<int>(lines.size()), dialog->notes.LineCount());
        ExpectLine(dialog->notes, lines.back(), message, kColours[i % 4]);
        // Every line left is whole: it still starts with its stamp and keeps its colours.
        for (const auto& line : lines) {
            EXPECT_EQ(RangeColour(dialog->notes, line.start, line.start + 8), kBlue);
            EXPECT_EQ(line.text[2], L':');
        }
        // By now at least 21 lines of 26 or more positions were appended, well past 300, so the
        // pane must stay nearly full: at least 200 positions.
        if (i >= 20) {
            EXPECT_GE(PanePositions(dialog->notes), kLimit - 2 * 50) << "room is not overdone";
        }
    }

    // A message longer than the whole pane keeps its head and stands alone.
    const std::wstring huge(1000, L'z');
    dialog->notes.AppendNote(huge, kRed);
    const auto lines = ReadPaneLines(dialog->notes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(PanePositions(dialog->notes), kLimit);
    // Stamp, space and line break take 8 + 1 + 1 = 10 of the 300 positions, which leaves 290 for
    // the message.
    ExpectLine(dialog->notes, lines[0], std::wstring(kLimit - 10, L'z'), kRed);

    dialog->notes.AppendNote(L"after", kGreen);
    const auto after = ReadPaneLines(dialog->notes);
    ASSERT_EQ(after.size(), 1u);
    ExpectLine(dialog->notes, after[0], L"after", kGreen);
}
