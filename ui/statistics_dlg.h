// CStatisticsDlg: the statistics window (dialog 103). A modeless top-level window of its
// own: the scope (today, or this console's last start-all batch), the current lot's
// progress and yield, the header figures,
// the table (a list view, one row per channel and a totals row), the bar chart of
// yield per channel and the failure reasons, most frequent first. It shows the models
// it is given and computes nothing. A click on the header of the channel, yield or
// socket column orders the channel rows by it (ui/statistics_order.h; the totals row
// stays last); a weak channel's yield and a socket near its life have an orange cell,
// a socket at its life a red one.
//
// Usage: Create() (modeless; the owner's message loop serves it), then Show(today,
// batch) whenever the figures change. "Save report..." calls the action its owner set
// (SetSaveAction); SetSaving(true) greys the button while a save runs. The Close
// button, the close box and Escape destroy the window; its owner makes a new one when
// asked again. User-interface thread only.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/shortcut_key.h"
#include "ui/statistics_model.h"
#include "ui/statistics_order.h"
#include "ui/wnd/controls.h"
#include "ui/wnd/dialog.h"
#include "ui/yield_chart.h"

class CListView : public CWnd {
  public:
    // Report view with full-row selection; one column per header text, of widths[i]
    // pixels, numbers right-aligned and texts (the columns in textColumns) left-aligned.
    void SetColumns(const std::vector<std::wstring>& headers, const std::vector<int>& widths,
                    const std::vector<int>& textColumns) const;
    // Replaces the rows by rows' cells, keeping the scroll position where the count stays.
    void SetRows(const std::vector<std::vector<std::wstring>>& rows) const;
    int GetItemCount() const { return static_cast<int>(Send(LVM_GETITEMCOUNT)); }
    std::wstring GetItemText(int item, int column) const;
};

class CStatisticsDlg : public CDialogEx {
  public:
    enum Scope { kToday = 0, kBatch = 1 };

    explicit CStatisticsDlg(HWND owner);

    void Show(const StatisticsModel& today, const StatisticsModel& batch);
    // The current lot's line ("" with no lot).
    void ShowLot(const std::wstring& text);
    void SelectScope(Scope scope);
    Scope ShownScope() const;
    // The column the channel rows are ordered by (StatisticsColumn), and the mark of a
    // shown cell (the totals row is the last item).
    int OrderColumn() const { return orderColumn; }
    CellMark ShownMark(int item, int column) const;

    // The cells' colours by mark: text and background (as the report's HTML page).
    static constexpr COLORREF kWarnText = RGB(138, 59, 0);
    static constexpr COLORREF kWarnBack = RGB(255, 231, 204);
    static constexpr COLORREF kStopText = RGB(170, 0, 0);
    static constexpr COLORREF kStopBack = RGB(255, 214, 214);
    void SetSaveAction(std::function<void()> action) { saveAction = std::move(action); }
    void SetSaving(bool saving) const;

    CComboBox scopeBox;
    CButton saveButton;
    CWnd header;
    CListView table;
    YieldChart chart;
    CListView failures;
    CWnd note;
    CWnd lotLine;

  protected:
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange() override;
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override {}

  private:
    void Render();
    // The table's custom draw: each marked cell in its colours.
    LRESULT OnTableCustomDraw(NMLVCUSTOMDRAW& draw) const;

    StatisticsModel todayModel;
    StatisticsModel batchModel;
    std::wstring lotText;
    int orderColumn = 0;               // kColumnChannel
    std::vector<StatisticsRow> shown;  // the table's rows as shown, the totals last
    std::function<void()> saveAction;
    // Escape closes the window as its close box does, also where the loop serving it
    // passes its keys to no dialog manager (the dialog manager's own Escape, through the
    // window layer's modeless dialogs, ends it the same way: IDCANCEL).
    ShortcutKey escapeKey;
};
