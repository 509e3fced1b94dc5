/*
 * Formats the model's values into the strings of the table, the failure list, the header and the
 * note. Numbers go through small helpers that turn an empty figure into an empty string, and the
 * words and sentence patterns come from the string table. Several texts are found by adding an
 * enum value to a first string id, so the resource ids must follow the order of those enums.
 */
#include "ui/statistics_text.h"

#include <cstdio>

#include "channels/job_texts.h"
#include "ui/resource.h"
#include "ui/text_conversion.h"
#include "ui/wnd/resource_string.h"

namespace {

// The string table's format id filled with args.
template <typename... Args>
std::wstring FormatText(UINT id, Args... args) {
    // The arguments go through C varargs, so their number and types must match the placeholders of
    // the string table's text, and strings are passed as c_str().
    const std::wstring format = LoadResourceString(id);
    std::wstring text(format.size() + 512, L'\0');
    const int length = std::swprintf(text.data(), text.size(), format.c_str(), args...);
    // Cuts the buffer to what was written. swprintf returns a negative number when it fails or the
    // result does not fit, and the text is then empty.
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

std::wstring Fixed(double value, const wchar_t* format) {
    wchar_t text[64];
    const int length = std::swprintf(text, 64, format, value);
    return std::wstring(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::wstring Wide(const std::string& utf8) {
    return WidenText(utf8, CP_UTF8);
}

}  // namespace

// The fraction is scaled before rounding: 0.98765 becomes "98.8".
std::wstring PercentText(const std::optional<double>& fraction) {
    return fraction ? Fixed(*fraction * 100.0, L"%.1f") : std::wstring();
}

// 1234 milliseconds become "1.23".
std::wstring SecondsText(const std::optional<double>& milliseconds) {
    return milliseconds ? Fixed(*milliseconds / 1000.0, L"%.2f") : std::wstring();
}

std::wstring DecimalText(const std::optional<double>& value) {
    return value ? Fixed(*value, L"%.1f") : std::wstring();
}

// Zero is a figure and gives "0"; a missing value gives an empty text.
std::wstring CountText(const std::optional<long long>& value) {
    return value ? std::to_wstring(*value) : std::wstring();
}

// kColumnYield is 4, so its header is IDS_STATS_COLUMN_CHANNEL + 4. A column inserted into the
// enum therefore shifts the ids of the columns behind it; the socket's id stands apart from this
// sum.
unsigned ColumnHeaderId(int column) {
    return column == kColumnSocket ? IDS_STATS_COLUMN_SOCKET
                                   : static_cast<unsigned>(IDS_STATS_COLUMN_CHANNEL + column);
}

std::vector<std::wstring> RowCells(const StatisticsRow& row) {
    // One string per column, 11 in all. Cells not assigned below stay empty, as the last outcome
    // and the socket do for a row without them.
    std::vector<std::wstring> cells(kStatisticsColumnCount);
    cells[kColumnChannel] =
        row.channel > 0 ? std::to_wstring(row.channel) : LoadResourceString(IDS_STATS_TOTAL);
    // Appended to the number, so it must follow the assignment of the channel cell.
    if (row.off) {
        cells[kColumnChannel] += L" " + LoadResourceString(IDS_STATS_CHANNEL_OFF);
    }
    cells[kColumnAttempts] = std::to_wstring(row.attempts);
    cells[kColumnSucceeded] = std::to_wstring(row.succeeded);
    cells[kColumnFailed] = std::to_wstring(row.failed);
    cells[kColumnYield] = PercentText(row.yield);
    cells[kColumnNotConnected] = std::to_wstring(row.notConnected);
    cells[kColumnInterrupted] = std::to_wstring(row.interrupted);
    cells[kColumnMedian] = SecondsText(row.medianBurnMs);
    cells[kColumnRun] = CountText(row.currentFailureRun);
    // The outcome names must stand in the string table in the order of JobOutcome, starting at
    // IDS_OUTCOME_SUCCEEDED.
    if (row.lastOutcome) {
        cells[kColumnLast] =
            LoadResourceString(IDS_OUTCOME_SUCCEEDED + static_cast<UINT>(*row.lastOutcome));
    }
    // "9,500 / 10,000": the insertions against the life.
    if (row.insertions) {
        cells[kColumnSocket] = Wide(GroupedNumber(*row.insertions));
        if (row.socketLife) {
            cells[kColumnSocket] += L" / " + Wide(GroupedNumber(*row.socketLife));
        }
    }
    return cells;
}

std::vector<std::wstring> FailureCells(const StatisticsFailure& failure) {
    return {Wide(StepWord(failure.step)),
            failure.code ? std::to_wstring(*failure.code) : std::wstring(), Wide(failure.reason),
            std::to_wstring(failure.count)};
}

std::wstring HeaderText(const StatisticsModel& model) {
    const std::wstring none = LoadResourceString(IDS_STATS_NOT_CONNECTED);
    const std::wstring station = model.station.empty() ? none : Wide(model.station);
    const std::wstring port = model.port.empty() ? none : Wide(model.port);
    // The temporary strings behind these c_str() pointers live until the whole return expression
    // is done, which is after FormatText has copied them. The order of the arguments is that of
    // the placeholders in IDS_STATS_HEADER.
    return FormatText(IDS_STATS_HEADER, station.c_str(), port.c_str(),
                      PercentText(model.yield).c_str(), CountText(model.succeededLastHour).c_str(),
                      DecimalText(model.devicesPerHour).c_str(), model.attempts);
}

std::wstring NoteText(const StatisticsModel& model) {
    std::wstring note;
    // Puts a line break before each part except the first, so a model that is still reading and
    // has skipped rows gives two lines, and one with nothing to report gives an empty note.
    const auto add = [&note](const std::wstring& text) {
        note += (note.empty() ? L"" : L"\n") + text;
    };
    if (model.reading) {
        add(LoadResourceString(IDS_STATS_READING));
    }
    if (!model.error.empty()) {
        add(FormatText(IDS_STATS_UNREADABLE, Wide(model.error).c_str()));
    }
    if (model.skippedRows > 0) {
        add(FormatText(IDS_STATS_SKIPPED, model.skippedRows));
    }
    return note;
}
