// The language of the system's display, for the choice "auto": Chinese when the
// display is in any form of Chinese, English for every other language (the console
// has no third one). Windows: the user's UI language (GetUserDefaultUILanguage);
// POSIX: the first of LC_ALL, LC_MESSAGES and LANG that is set.
#pragma once

#include "channels/language.h"

Language DisplayLanguage();
