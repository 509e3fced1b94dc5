// Selects a language for one test and the default (Chinese) again afterwards.
#pragma once

#include "channels/language.h"

class LanguageScope {
  public:
    explicit LanguageScope(Language language) { SelectLanguage(language); }
    ~LanguageScope() { SelectLanguage(Language::Chinese); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;
};
