/*
 * Reads strings out of the module's raw string table blocks, which lets the caller name a
 * language, as LoadStringW does not. LoadResourceString turns an ID into a block and a slot and
 * tries the default language when the chosen one gives no text. FormatResourceString puts one
 * argument into the result.
 */
#include "ui/wnd/resource_string.h"

#include "ui/wnd/resource_language.h"

std::array<std::wstring, 16> LoadStringBlock(HMODULE module, UINT blockId, LANGID language) {
    std::array<std::wstring, 16> texts;
    HRSRC found = ::FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(blockId), language);
    if (found == nullptr) {
        return texts;
    }
    HGLOBAL loaded = ::LoadResource(module, found);
    const auto* entry =
        loaded == nullptr ? nullptr : static_cast<const WCHAR*>(::LockResource(loaded));
    if (entry == nullptr) {
        return texts;
    }
    // A block is 16 counted strings: a length in characters, then that many characters
    // (not terminated).
    const WCHAR* const end = entry + ::SizeofResource(module, found) / sizeof(WCHAR);
    for (std::wstring& text : texts) {
        if (entry >= end) {
            break;
        }
        const std::size_t length = *entry++;
        // Compares with the characters left, so that no pointer past the end of the block is ever
        // formed.
        if (length > static_cast<std::size_t>(end - entry)) {
            break;  // a damaged block: keep what was whole
        }
        text.assign(entry, length);
        entry += length;
    }
    return texts;
}

std::wstring LoadResourceString(UINT id) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    // Blocks are numbered from 1: ID 100 is in block 7 (100 / 16 + 1), slot 4 (100 % 16).
    const UINT blockId = id / 16 + 1;
    std::wstring text = std::move(LoadStringBlock(module, blockId, ResourceLanguage())[id % 16]);
    // A missing block and an empty slot look alike here, so both take the fallback.
    if (text.empty() && ResourceLanguage() != kDefaultResourceLanguage) {
        text = std::move(LoadStringBlock(module, blockId, kDefaultResourceLanguage)[id % 16]);
    }
    return text;
}

std::wstring FormatResourceString(UINT id, const std::wstring& argument) {
    std::wstring text = LoadResourceString(id);
    // Replaces the first %s alone; a text without one comes back unchanged.
    if (const std::size_t at = text.find(L"%s"); at != std::wstring::npos) {
        text.replace(at, 2, argument);
    }
    return text;
}
