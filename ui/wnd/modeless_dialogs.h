// ModelessDialogs: the dialog manager's keys (Tab, Shift+Tab, arrows, Enter, Escape,
// Alt+mnemonic) for the modeless dialogs of one thread. The program's only loop is the
// main window's modal one, which hands each message to the dialog manager of that window
// alone; it calls the thread's message filter first (code MSGF_DIALOGBOX) for every
// message, so a WH_MSGFILTER hook of this thread passes a message meant for a modeless
// dialog, or for one of its controls, to IsDialogMessageW for that dialog. Messages for
// any other window go on to the loop untouched. The same holds inside the thread's other
// dialog loops (message boxes, the standard file dialogs).
//
// Usage: CDialogEx::Create joins its dialog with Join; the dialog holds the returned
// object and drops it when its window is destroyed (Leave first). The hook is installed
// when the thread's first modeless dialog joins and removed with the last one.
//
// Threads: one object per thread that creates modeless dialogs (the user-interface
// thread); used on that thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

class ModelessDialogs {
  public:
    ~ModelessDialogs();
    ModelessDialogs(const ModelessDialogs&) = delete;
    ModelessDialogs& operator=(const ModelessDialogs&) = delete;

    // Adds dialog to this thread's registry (made, with its hook, when there is none)
    // and returns the registry; nothing when the hook cannot be installed.
    static std::shared_ptr<ModelessDialogs> Join(HWND dialog);
    void Leave(HWND dialog);

  private:
    ModelessDialogs() = default;
    static LRESULT CALLBACK FilterProc(int code, WPARAM wParam, LPARAM lParam);
    bool Forwarding(const MSG& message) const;
    // The dialog that window is, or lies in; nullptr when none of this registry.
    HWND DialogOf(HWND window) const;

    HHOOK hook = nullptr;
    std::vector<HWND> dialogs;
    // The message being handed to a dialog, if any: IsDialogMessageW calls the message
    // filter again for it, and that call passes it on. A loop run meanwhile (a message box
    // opened by the key) has messages of its own, which are served as usual.
    std::optional<MSG> forwarding;
};
