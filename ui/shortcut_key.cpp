/*
 * Turns one key into a system-menu command by subclassing a dialog and its child windows. Attach
 * sets the key and the command and then hooks the windows through Add, which lists them;
 * SubclassProc posts the command to the dialog when the key goes down in one of them. Each
 * subclass holds a pointer to the ShortcutKey, so the destructor removes those still in place.
 */
#include "ui/shortcut_key.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// Each key subclasses under an id of its own, so that several keys can share a window.
UINT_PTR SubclassId(const ShortcutKey* key) {
    return reinterpret_cast<UINT_PTR>(key);
}

// An open drop-down list keeps its keys (Escape closes the list, not the window).
bool IsOpenDropDown(HWND window) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    return ::lstrcmpiW(name, L"ComboBox") == 0 && ::SendMessageW(window, CB_GETDROPPEDSTATE, 0, 0);
}

}  // namespace

ShortcutKey::~ShortcutKey() {
    for (HWND window : windows) {
        if (::IsWindow(window)) {
            ::RemoveWindowSubclass(window, &ShortcutKey::SubclassProc, SubclassId(this));
        }
    }
}

void ShortcutKey::Attach(HWND window, UINT shortcut, UINT systemCommand) {
    dialog = window;
    key = shortcut;
    command = systemCommand;
    Add(dialog);
    ::EnumChildWindows(dialog, &ShortcutKey::AddChild, reinterpret_cast<LPARAM>(this));
}

BOOL CALLBACK ShortcutKey::AddChild(HWND child, LPARAM self) {
    reinterpret_cast<ShortcutKey*>(self)->Add(child);
    return TRUE;
}

void ShortcutKey::Add(HWND window) {
    // Only a window that took the subclass is listed for removal.
    if (::SetWindowSubclass(window, &ShortcutKey::SubclassProc, SubclassId(this),
                            reinterpret_cast<DWORD_PTR>(this))) {
        windows.push_back(window);
    }
}

LRESULT CALLBACK ShortcutKey::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR self) {
    auto* shortcut = reinterpret_cast<ShortcutKey*>(self);
    if (message == WM_KEYDOWN && wParam == shortcut->key && !IsOpenDropDown(window)) {
        ::PostMessageW(shortcut->dialog, WM_SYSCOMMAND, shortcut->command, 0);
        // The key ends here: passed on, it would also reach the control's own handling.
        return 0;
    }
    // A window being destroyed leaves the list, so that the destructor meets no stale handle,
    // which the system may have given to a new window.
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &ShortcutKey::SubclassProc, id);
        auto& list = shortcut->windows;
        list.erase(std::remove(list.begin(), list.end(), window), list.end());
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}
