#include "ui/wnd/modeless_dialogs.h"

#include <algorithm>

namespace {

// The hook procedure gets no context of its own, and both a WH_MSGFILTER hook and the
// dialogs it serves belong to one thread: so each thread reaches its registry through a
// thread-local reference. It is weak: the modeless dialogs own the registry (each holds
// it while its window lives), and the last one to go takes the hook with it.
thread_local std::weak_ptr<ModelessDialogs> threadDialogs;

}  // namespace

ModelessDialogs::~ModelessDialogs() {
    if (hook != nullptr) {
        ::UnhookWindowsHookEx(hook);
    }
}

std::shared_ptr<ModelessDialogs> ModelessDialogs::Join(HWND dialog) {
    std::shared_ptr<ModelessDialogs> registry = threadDialogs.lock();
    if (registry == nullptr) {
        registry.reset(new ModelessDialogs());
        registry->hook = ::SetWindowsHookExW(WH_MSGFILTER, &ModelessDialogs::FilterProc, nullptr,
                                             ::GetCurrentThreadId());
        if (registry->hook == nullptr) {
            return nullptr;
        }
        threadDialogs = registry;
    }
    registry->dialogs.push_back(dialog);
    return registry;
}

void ModelessDialogs::Leave(HWND dialog) {
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
}

HWND ModelessDialogs::DialogOf(HWND window) const {
    for (HWND dialog : dialogs) {
        if (window == dialog || ::IsChild(dialog, window)) {
            return dialog;
        }
    }
    return nullptr;
}

LRESULT CALLBACK ModelessDialogs::FilterProc(int code, WPARAM wParam, LPARAM lParam) {
    // Held for the call: the key may destroy the last modeless dialog (Escape), which
    // drops its own hold on the registry meanwhile.
    const std::shared_ptr<ModelessDialogs> registry = threadDialogs.lock();
    if (code == MSGF_DIALOGBOX && registry != nullptr && !registry->forwarding) {
        auto* message = reinterpret_cast<MSG*>(lParam);
        if (const HWND dialog = registry->DialogOf(message->hwnd); dialog != nullptr) {
            registry->forwarding = true;
            const BOOL handled = ::IsDialogMessageW(dialog, message);
            registry->forwarding = false;
            if (handled) {
                return TRUE;
            }
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
