/*
 * Ties a dialog window to its C++ object. DoModal and Create pass the object as the creation
 * parameter; DialogProc stores it in the window at WM_INITDIALOG and from then on hands the
 * window's messages to WindowProc, which picks the handler. WM_NCDESTROY ends the tie: the
 * controls are unbound, a modeless dialog leaves its thread's registry, and hwnd becomes null.
 */
#include "ui/wnd/dialog.h"

#include "ui/wnd/modeless_dialogs.h"
#include "ui/wnd/resource_language.h"

CDialogEx::CDialogEx(UINT templateId, HWND parent)
    : instance(::GetModuleHandleW(nullptr)), templateId(templateId), parent(parent) {}

CDialogEx::~CDialogEx() {
    if (hwnd != nullptr && !modal) {
        ::DestroyWindow(hwnd);
    }
}

INT_PTR CDialogEx::DoModal() {
    const DLGTEMPLATE* dialogTemplate = LoadDialogTemplate(instance, templateId);
    if (dialogTemplate == nullptr) {
        return -1;
    }
    // Set before the window exists, because a handler may call EndDialog as early as
    // WM_INITDIALOG, and EndDialog chooses its way of closing by this flag.
    modal = true;
    const INT_PTR result = ::DialogBoxIndirectParamW(
        instance, dialogTemplate, parent, &CDialogEx::DialogProc, reinterpret_cast<LPARAM>(this));
    modal = false;
    return result;
}

bool CDialogEx::Create() {
    const DLGTEMPLATE* dialogTemplate = LoadDialogTemplate(instance, templateId);
    if (dialogTemplate == nullptr) {
        return false;
    }
    modal = false;
    const HWND window = ::CreateDialogIndirectParamW(
        instance, dialogTemplate, parent, &CDialogEx::DialogProc, reinterpret_cast<LPARAM>(this));
    if (window == nullptr) {
        return false;
    }
    modelessKeys = ModelessDialogs::Join(window);
    return true;
}

void CDialogEx::EndDialog(INT_PTR result) {
    // A repeated call after the window has gone ends here, since OnNcDestroy has cleared hwnd.
    if (hwnd == nullptr) {
        return;
    }
    if (modal) {
        ::EndDialog(hwnd, result);
    } else {
        ::DestroyWindow(hwnd);
    }
}

INT_PTR CALLBACK CDialogEx::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialogEx* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CDialogEx*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        // Must come before WindowProc below: OnInitDialog binds the controls through hwnd.
        self->hwnd = window;
    } else {
        self = reinterpret_cast<CDialogEx*>(::GetWindowLongPtrW(window, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (WM_SETFONT) take the dialog manager's default.
    if (self == nullptr) {
        return FALSE;
    }
    // WindowProc sees WM_NCDESTROY before OnNcDestroy runs, so a derived handler still finds hwnd
    // set.
    const INT_PTR result = self->WindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, DWLP_USER, 0);
        self->OnNcDestroy();
    }
    return result;
}

INT_PTR CDialogEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_COMMAND:
            return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam))
                       ? TRUE
                       : FALSE;
        case WM_DRAWITEM:
            return OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) ? TRUE : FALSE;
        default:
            return FALSE;
    }
}

BOOL CDialogEx::OnInitDialog() {
    DoDataExchange();
    return TRUE;
}

bool CDialogEx::OnCommand(int id, int /*code*/, HWND /*control*/) {
    switch (id) {
        case IDOK:
            OnOK();
            return true;
        case IDCANCEL:
            OnCancel();
            return true;
        default:
            return false;
    }
}

void CDialogEx::DDX_Control(int id, CWnd& control) {
    control.Attach(::GetDlgItem(hwnd, id));
    // Keeps the wrapper's address, not a copy: OnDrawItem and OnNcDestroy call through it later.
    boundControls.emplace_back(id, &control);
}

bool CDialogEx::OnDrawItem(const DRAWITEMSTRUCT& item) {
    // If an ID was bound twice, the wrapper bound first does the drawing.
    for (const auto& [id, control] : boundControls) {
        if (id == static_cast<int>(item.CtlID)) {
            return control->DrawItem(item);
        }
    }
    return false;
}

void CDialogEx::OnNcDestroy() {
    // The controls are gone by now (children are destroyed before their parent).
    for (const auto& bound : boundControls) {
        bound.second->Detach();
    }
    boundControls.clear();
    // Null for a modal dialog, which does not join, and when Join could not install its hook.
    if (modelessKeys != nullptr) {
        modelessKeys->Leave(hwnd);
        modelessKeys.reset();
    }
    // Cleared last, because Leave above finds the registry entry by this handle.
    hwnd = nullptr;
}
