/*
 * Compares the primary language alone, so every regional form of Chinese matches.
 */
#include <windows.h>

#include "channels/display_language.h"

Language DisplayLanguage() {
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_CHINESE ? Language::Chinese
                                                                       : Language::English;
}
