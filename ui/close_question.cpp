/*
 * Asks a yes-or-no question under the owner's own title; any result but Yes, a failed message box
 * included, counts as no.
 */
#include "ui/close_question.h"

#include <string>

#include "ui/resource.h"
#include "ui/wnd/resource_string.h"

bool AskToCloseWhileJobsRun(HWND owner) {
    const std::wstring question = LoadResourceString(IDS_CLOSE_WHILE_RUNNING);
    wchar_t caption[128] = {};
    ::GetWindowTextW(owner, caption, static_cast<int>(std::size(caption)));
    return ::MessageBoxW(owner, question.c_str(), caption,
                         MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}
