/*
 * Converts each report before passing it on, because AppendNote is given UTF-16 text.
 */
#include "ui/window_log_callback.h"

#include "ui/orvalen_terminal_dlg.h"
#include "ui/text_conversion.h"

void WindowLogCallback::operator()(std::string text, unsigned long colour) const {
    window->notes.AppendNote(WidenText(text, CP_THREAD_ACP), static_cast<COLORREF>(colour));
}
