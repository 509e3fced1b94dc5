// CJobDlg: the job window (dialog 104), opened from the main window's system menu, its
// key and its button. Four fields: the lot (work order), the product, the operator and
// the lot's quantity (optional, a whole number). Enter moves to the next field and
// confirms on the last, so that a barcode scanner that types a field and sends Enter
// fills the window field by field; Escape and Cancel leave the job as it was. A text a
// job field may not hold (JobTextProblem) or a quantity that is not a whole number from 1
// is refused: the window stays open, names the field and the problem, and puts the focus
// on that field.
//
// Usage: CJobDlg window(owner, job); if (window.DoModal() == IDOK) use window.Job().
// User-interface thread only.
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "records/production_job.h"
#include "ui/wnd/controls.h"
#include "ui/wnd/dialog.h"

class CJobDlg : public CDialogEx {
  public:
    CJobDlg(HWND owner, ProductionJob initial);

    // The job as confirmed (the initial one until then).
    const ProductionJob& Job() const { return job; }
    // The problem shown, "" when none.
    std::wstring Problem() const { return problem.GetText(); }

    // The fields in their order: lot, product, operator, quantity.
    std::array<CWnd, 4> fields;
    CWnd problem;

  protected:
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange() override;
    BOOL OnInitDialog() override;
    void OnOK() override;

  private:
    // Confirms the fields, or shows the first problem and returns false.
    bool Confirm();
    void Refuse(std::size_t field, const std::string& problemPhrase);

    ProductionJob job;
};
