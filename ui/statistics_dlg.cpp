/*
 * Shows one of two statistics models, today's or the batch's, as header text, table, chart and
 * failure list. Show stores both models and Render draws the one the scope box selects, so a new
 * scope or a new order of the rows needs nothing but another Render. Render also keeps the table's
 * rows in shown, in the order on screen, and the table's custom draw looks up each cell's colours
 * there by item number. Show and ShowLot may come before the window exists: OnInitDialog then puts
 * up what they stored.
 */
#include "ui/statistics_dlg.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/resource.h"
#include "ui/statistics_text.h"
#include "ui/wnd/resource_string.h"

namespace {

// Column widths in pixels, by StatisticsColumn and for the failure list.
const std::vector<int> kTableWidths = {56, 64, 70, 52, 56, 92, 80, 104, 72, 100, 110};
const std::vector<int> kFailureWidths = {110, 56, 480, 60};

}  // namespace

void CListView::SetColumns(const std::vector<std::wstring>& headers, const std::vector<int>& widths,
                           const std::vector<int>& textColumns) const {
    Send(LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
         LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        const bool text = std::find(textColumns.begin(), textColumns.end(), static_cast<int>(i)) !=
                          textColumns.end();
        column.fmt = text ? LVCFMT_LEFT : LVCFMT_RIGHT;
        column.cx = i < widths.size() ? widths[i] : 80;
        column.pszText = const_cast<wchar_t*>(headers[i].c_str());
        column.iSubItem = static_cast<int>(i);
        Send(LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
}

void CListView::SetRows(const std::vector<std::vector<std::wstring>>& rows) const {
    // Redraw is off while the cells change, so no half-filled table is painted; the invalidation
    // at the end shows the result.
    Send(WM_SETREDRAW, FALSE);
    // The count alone decides: 9 rows over 9 only change texts, while 10 over 9 delete the old
    // items and insert ten empty ones for the loop below to fill.
    if (GetItemCount() != static_cast<int>(rows.size())) {
        Send(LVM_DELETEALLITEMS);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(i);
            item.pszText = const_cast<wchar_t*>(L"");
            Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Cells past the end of a row are not cleared, so a row shorter than the one it replaces
        // would leave old texts in its last columns.
        for (std::size_t column = 0; column < rows[i].size(); ++column) {
            LVITEMW item{};
            item.iSubItem = static_cast<int>(column);
            item.pszText = const_cast<wchar_t*>(rows[i][column].c_str());
            Send(LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        }
    }
    Send(WM_SETREDRAW, TRUE);
    ::InvalidateRect(hwnd, nullptr, TRUE);
}

std::wstring CListView::GetItemText(int index, int column) const {
    // Room for 511 characters and the null; a longer cell comes back cut, and the returned length
    // trims the unused rest.
    std::wstring text(512, L'\0');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    const auto length = static_cast<std::size_t>(
        Send(LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    text.resize(length);
    return text;
}

CStatisticsDlg::CStatisticsDlg(HWND owner) : CDialogEx(IDD_STATISTICS, owner) {}

INT_PTR CStatisticsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->idFrom == IDC_STATS_TABLE && header->code == LVN_COLUMNCLICK) {
            const int column = reinterpret_cast<NMLISTVIEW*>(lParam)->iSubItem;
            // A click on a column that orders nothing is still answered, without a new drawing.
            if (OrdersTable(column)) {
                // A second click on the same column goes back to the channels' order.
                orderColumn = column == orderColumn ? kColumnChannel : column;
                Render();
            }
            return TRUE;
        }
        if (header->idFrom == IDC_STATS_TABLE && header->code == NM_CUSTOMDRAW) {
            // A dialog procedure gives its notification's answer through DWLP_MSGRESULT.
            ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT,
                                OnTableCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)));
            return TRUE;
        }
    }
    return CDialogEx::WindowProc(message, wParam, lParam);
}

LRESULT CStatisticsDlg::OnTableCustomDraw(NMLVCUSTOMDRAW& draw) const {
    // Each answer asks the control for the next, finer stage: the table, then its items, then
    // their cells. Without the first two answers the stage that sets the colours would never come.
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            // Every cell sets its colours: the control keeps the last ones for the next.
            const CellMark mark = ShownMark(static_cast<int>(draw.nmcd.dwItemSpec), draw.iSubItem);
            draw.clrText = mark == CellMark::kWarn   ? kWarnText
                           : mark == CellMark::kStop ? kStopText
                                                     : ::GetSysColor(COLOR_WINDOWTEXT);
            draw.clrTextBk = mark == CellMark::kWarn   ? kWarnBack
                             : mark == CellMark::kStop ? kStopBack
                                                       : ::GetSysColor(COLOR_WINDOW);
            return CDRF_NEWFONT;
        }
        default:
            return CDRF_DODEFAULT;
    }
}

CellMark CStatisticsDlg::ShownMark(int item, int column) const {
    // Render refills shown before it sets the table's rows, so the two can differ in count for a
    // moment; an item past the end has no mark.
    if (item < 0 || static_cast<std::size_t>(item) >= shown.size()) {
        return CellMark::kNone;
    }
    return CellMarkOf(shown[static_cast<std::size_t>(item)], column);
}

void CStatisticsDlg::DoDataExchange() {
    DDX_Control(IDC_STATS_SCOPE, scopeBox);
    DDX_Control(IDC_STATS_SAVE, saveButton);
    DDX_Control(IDC_STATS_HEADER, header);
    DDX_Control(IDC_STATS_TABLE, table);
    DDX_Control(IDC_STATS_CHART, chart);
    DDX_Control(IDC_STATS_FAILURES, failures);
    DDX_Control(IDC_STATS_NOTE, note);
    DDX_Control(IDC_STATS_LOT, lotLine);
}

BOOL CStatisticsDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    // The texts are added in the order of Scope, whose values serve as positions in the box: 0 is
    // today, 1 the batch.
    scopeBox.AddString(LoadResourceString(IDS_STATS_SCOPE_TODAY));
    scopeBox.AddString(LoadResourceString(IDS_STATS_SCOPE_BATCH));
    scopeBox.SetCurSel(kToday);
    std::vector<std::wstring> columns;
    for (int i = 0; i < kStatisticsColumnCount; ++i) {
        columns.push_back(LoadResourceString(ColumnHeaderId(i)));
    }
    table.SetColumns(columns, kTableWidths, {kColumnChannel, kColumnLast});
    std::vector<std::wstring> failureColumns;
    for (int i = 0; i < 4; ++i) {
        // The four ids must stay consecutive: 180 to 183 are step, code, reason and count.
        failureColumns.push_back(LoadResourceString(IDS_STATS_FAILURE_STEP + i));
    }
    // Columns 0 and 2, the step and the reason, hold texts and are left-aligned.
    failures.SetColumns(failureColumns, kFailureWidths, {0, 2});
    escapeKey.Attach(hwnd, VK_ESCAPE, SC_CLOSE);
    lotLine.SetText(lotText);
    Render();
    return TRUE;
}

bool CStatisticsDlg::OnCommand(int id, int code, HWND control) {
    if (id == IDC_STATS_SCOPE && code == CBN_SELCHANGE) {
        Render();
        return true;
    }
    if (id == IDC_STATS_SAVE && code == BN_CLICKED) {
        // With no action set the click is still taken, and nothing happens.
        if (saveAction) {
            saveAction();
        }
        return true;
    }
    return CDialogEx::OnCommand(id, code, control);
}

void CStatisticsDlg::Show(const StatisticsModel& today, const StatisticsModel& batch) {
    todayModel = today;
    batchModel = batch;
    if (hwnd != nullptr) {
        Render();
    }
}

void CStatisticsDlg::ShowLot(const std::wstring& text) {
    lotText = text;
    // An unchanged text is not set again, which spares the line a needless repaint.
    if (hwnd != nullptr && lotLine.GetText() != text) {
        lotLine.SetText(text);
    }
}

void CStatisticsDlg::SelectScope(Scope scope) {
    scopeBox.SetCurSel(scope);
    // Selecting in code sends no CBN_SELCHANGE, so the drawing is asked for here.
    Render();
}

void CStatisticsDlg::SetSaving(bool saving) const {
    saveButton.EnableWindow(!saving);
}

CStatisticsDlg::Scope CStatisticsDlg::ShownScope() const {
    // No selection, like anything else but kBatch, counts as today.
    return scopeBox.GetCurSel() == kBatch ? kBatch : kToday;
}

void CStatisticsDlg::Render() {
    const StatisticsModel& model = ShownScope() == kBatch ? batchModel : todayModel;
    header.SetText(HeaderText(model));
    shown.clear();
    // RowOrder gives positions in model.channels: for 2, 0, 1 the table's item 0 is channels[2],
    // and the totals, added after the loop, are item 3.
    for (std::size_t i : RowOrder(model.channels, orderColumn)) {
        shown.push_back(model.channels[i]);
    }
    shown.push_back(model.totals);
    std::vector<std::vector<std::wstring>> rows;
    for (const StatisticsRow& row : shown) {
        rows.push_back(RowCells(row));
    }
    table.SetRows(rows);
    chart.Show(model);
    std::vector<std::vector<std::wstring>> reasons;
    for (const StatisticsFailure& failure : model.failures) {
        reasons.push_back(FailureCells(failure));
    }
    failures.SetRows(reasons);
    note.SetText(NoteText(model));
}
