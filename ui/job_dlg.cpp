/*
 * Edits a copy of the production job and replaces it only when every field is accepted.
 * DoDataExchange binds the controls, OnInitDialog fills them from the job, and OnOK either moves
 * the focus on or runs Confirm. Confirm checks the fields in order and stops at the first problem,
 * which Refuse shows. Texts are UTF-8 in the job and wide in the controls, so they are converted
 * both ways.
 */
#include "ui/job_dlg.h"

#include <optional>
#include <utility>

#include "channels/job_texts.h"
#include "ui/resource.h"
#include "ui/text_conversion.h"
#include "ui/wnd/resource_string.h"

namespace {

// Both tables share the order of the fields array; the same index picks the control and the name
// shown in a refusal.
constexpr std::array<int, 4> kFieldIds = {IDC_JOB_LOT, IDC_JOB_PRODUCT, IDC_JOB_OPERATOR,
                                          IDC_JOB_QUANTITY};
constexpr std::array<UINT, 4> kFieldNames = {IDS_JOB_LOT, IDS_JOB_PRODUCT, IDS_JOB_OPERATOR,
                                             IDS_JOB_QUANTITY};
constexpr COLORREF kProblemColour = 0x000000FF;  // red
constexpr std::size_t kQuantityField = 3;

}  // namespace

CJobDlg::CJobDlg(HWND owner, ProductionJob initial)
    : CDialogEx(IDD_JOB, owner), job(std::move(initial)) {}

INT_PTR CJobDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == problem.GetSafeHwnd()) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, kProblemColour);
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        // The returned brush fills the control's background; a system colour brush is owned by the
        // system and needs no delete.
        return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    return CDialogEx::WindowProc(message, wParam, lParam);
}

void CJobDlg::DoDataExchange() {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        DDX_Control(kFieldIds[i], fields[i]);
    }
    DDX_Control(IDC_JOB_PROBLEM, problem);
}

BOOL CJobDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    fields[0].SetText(WidenText(job.lot, CP_UTF8));
    fields[1].SetText(WidenText(job.product, CP_UTF8));
    fields[2].SetText(WidenText(job.operatorName, CP_UTF8));
    fields[3].SetText(job.quantity ? std::to_wstring(*job.quantity) : L"");
    return TRUE;  // the focus on the first field, its text selected: a scan replaces it
}

// Enter (IDOK from the dialog manager, or the OK button).
void CJobDlg::OnOK() {
    const HWND focus = ::GetFocus();
    // The loop leaves out the last field, so Enter there confirms, as does OK when the focus is on
    // the button.
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
        if (focus == fields[i].GetSafeHwnd()) {
            // With TRUE the first parameter is a window handle; unlike SetFocus, this message also
            // keeps the dialog's default button right.
            Send(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(fields[i + 1].GetSafeHwnd()), TRUE);
            return;
        }
    }
    if (Confirm()) {
        EndDialog(IDOK);
    }
}

bool CJobDlg::Confirm() {
    // Filled apart from the member, so a refusal halfway leaves Job() as it was.
    ProductionJob typed;
    std::string* texts[] = {&typed.lot, &typed.product, &typed.operatorName};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        *texts[i] = NarrowText(fields[i].GetText(), CP_UTF8);
        if (const std::string_view phrase = JobTextProblem(*texts[i]); !phrase.empty()) {
            Refuse(i, std::string(phrase));
            return false;
        }
    }
    const std::string quantity = NarrowText(fields[kQuantityField].GetText(), CP_UTF8);
    // An empty field is accepted and leaves the quantity unset; only text that does not parse is
    // refused.
    if (!quantity.empty()) {
        typed.quantity = ParseJobQuantity(quantity);
        if (!typed.quantity) {
            Refuse(kQuantityField, std::string(kQuantityProblem));
            return false;
        }
    }
    job = std::move(typed);
    return true;
}

void CJobDlg::Refuse(std::size_t field, const std::string& problemPhrase) {
    problem.SetText(LoadResourceString(kFieldNames[field]) + L": " +
                    WidenText(JobProblemText(problemPhrase), CP_UTF8));
    Send(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(fields[field].GetSafeHwnd()), TRUE);
}
