/*
 * Alternates between testing the condition, emptying the message queue and a short sleep, until
 * the condition holds or time runs out.
 */
#include "ui/message_pump.h"

#include <windows.h>

bool ServeMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool quit = false;
    WPARAM quitCode = 0;
    bool result = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result = false;
            break;
        }
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                // Reposting WM_QUIT here would make this inner loop fetch it again without end, so
                // it is only noted.
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // Wakes for sent messages as well: a worker waiting in SendMessage is served.
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    if (quit) {
        ::PostQuitMessage(static_cast<int>(quitCode));
    }
    return result;
}
