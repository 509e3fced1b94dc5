// CDialogEx: a dialog built from a template of the module's resources, in the language
// the window layer uses (ui/wnd/resource_language.h), run modally
// (DoModal) or modelessly (Create). A static dialog procedure stores `this` at
// WM_INITDIALOG and forwards every later message to the virtual WindowProc, whose
// switch calls one OnXxx handler per message; a derived dialog handles its own
// messages first and passes the rest to this base.
//
// A modeless dialog gets the dialog manager's keys (Tab between its controls, Enter,
// Escape, Alt+mnemonic) from whichever dialog loop runs on its thread, through the
// thread's ModelessDialogs (ui/wnd/modeless_dialogs.h), while its window lives.
//
// Threads: a dialog and its bound controls belong to the thread that created it.
#pragma once

#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

#include "ui/wnd/cwnd.h"

class ModelessDialogs;

class CDialogEx : public CWnd {
  public:
    explicit CDialogEx(UINT templateId, HWND parent = nullptr);
    ~CDialogEx() override;

    // Runs the dialog in its own modal loop; returns the value given to EndDialog, or
    // -1 when the dialog could not be created.
    INT_PTR DoModal();
    // Creates the dialog without a loop of its own (the caller's loop serves it).
    bool Create();
    // Ends a modal run with result, or destroys a modeless dialog.
    void EndDialog(INT_PTR result);

  protected:
    // The message map: returns what a dialog procedure returns (FALSE: not handled,
    // the dialog manager's default runs).
    virtual INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Binds the controls (DoDataExchange); TRUE puts the focus on the first tab stop.
    virtual BOOL OnInitDialog();
    // Binds each control wrapper to its control with DDX_Control.
    virtual void DoDataExchange() {}
    // WM_COMMAND; true when handled. The base maps IDOK and IDCANCEL.
    virtual bool OnCommand(int id, int code, HWND control);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    void DDX_Control(int id, CWnd& control);

    HINSTANCE instance;
    UINT templateId;
    HWND parent;

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Passes WM_DRAWITEM to the bound control that draws itself.
    bool OnDrawItem(const DRAWITEMSTRUCT& item);
    void OnNcDestroy();

    bool modal = false;
    // A modeless dialog's place in its thread's registry, while its window lives.
    std::shared_ptr<ModelessDialogs> modelessKeys;
    std::vector<std::pair<int, CWnd*>> boundControls;
};
