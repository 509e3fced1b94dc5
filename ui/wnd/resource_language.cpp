/*
 * Holds the one language setting and looks resources up by it, falling back from the chosen
 * language to the default and then to the system's own pick.
 */
#include "ui/wnd/resource_language.h"

#include <atomic>

namespace {

std::atomic<LANGID> chosenLanguage{kDefaultResourceLanguage};

}  // namespace

void SetResourceLanguage(LANGID language) {
    // Relaxed order is enough: the value stands alone and announces no other data to its readers.
    chosenLanguage.store(language, std::memory_order_relaxed);
}

LANGID ResourceLanguage() {
    return chosenLanguage.load(std::memory_order_relaxed);
}

HRSRC FindResourceInLanguage(HMODULE module, LPCWSTR type, LPCWSTR name) {
    if (HRSRC found = ::FindResourceExW(module, type, name, ResourceLanguage()); found != nullptr) {
        return found;
    }
    if (HRSRC found = ::FindResourceExW(module, type, name, kDefaultResourceLanguage);
        found != nullptr) {
        return found;
    }
    // Here the name comes before the type, the reverse of FindResourceExW.
    return ::FindResourceW(module, name, type);
}

const DLGTEMPLATE* LoadDialogTemplate(HMODULE module, UINT id) {
    HRSRC found = FindResourceInLanguage(module, RT_DIALOG, MAKEINTRESOURCEW(id));
    if (found == nullptr) {
        return nullptr;
    }
    HGLOBAL loaded = ::LoadResource(module, found);
    return loaded == nullptr ? nullptr : static_cast<const DLGTEMPLATE*>(::LockResource(loaded));
}
