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

bool ModelessDialogs::Forwarding(const MSG& message) const {
    return forwarding && forwarding->hwnd == message.hwnd &&
           forwarding->message == message.message && forwarding->wParam == message.wParam &&
           forwarding->lParam == message.lParam && forwarding->time == message.time;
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
    auto* message = reinterpret_cast<MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && registry != nullptr && !registry->Forwarding(*message)) {
        if (const HWND dialog = registry->DialogOf(message->hwnd); dialog != nullptr) {
            const std::optional<MSG> outer = registry->forwarding;
            registry->forwarding = *message;
            const BOOL handled = ::IsDialogMessageW(dialog, message);
            registry->forwarding = outer;
            if (handled) {
                return TRUE;
            }
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
