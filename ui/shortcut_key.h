// ShortcutKey: one function key that sends a system-menu command to the dialog from
// wherever the keyboard focus is inside it (the item's text shows the key, for example
// "Statistics...\tF9"). The dialog manager hands keys to the focused control, so the
// dialog and each of its controls are subclassed; the command is posted, never run
// inside the key's message. An open drop-down list keeps the key.
//
// Usage: Attach(dialog, VK_F9, IDM_STATISTICS) in OnInitDialog, after the controls
// exist; several keys may share a dialog. User-interface thread only; the subclasses go
// with their windows.
#pragma once

#include <windows.h>

#include <vector>

class ShortcutKey {
  public:
    ShortcutKey() = default;
    ~ShortcutKey();
    ShortcutKey(const ShortcutKey&) = delete;
    ShortcutKey& operator=(const ShortcutKey&) = delete;

    void Attach(HWND dialog, UINT key, UINT command);

  private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    static BOOL CALLBACK AddChild(HWND child, LPARAM self);
    void Add(HWND window);

    HWND dialog = nullptr;
    UINT key = 0;
    UINT command = 0;
    std::vector<HWND> windows;
};
