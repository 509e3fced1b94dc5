// The resources of the program as built: every string id and every dialog exists in
// each language, and the dialogs of all languages hold the same controls in the same
// order. Read from this module's own resources (the test links the console's .rc), so
// that a text added in one language only fails here.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/language.h"
#include "ui/console_language.h"
#include "ui/wnd/resource_language.h"
#include "ui/wnd/resource_string.h"

namespace {

std::vector<LANGID> LanguagesOf(HMODULE module, LPCWSTR type, LPCWSTR name) {
    std::vector<LANGID> languages;
    ::EnumResourceLanguagesW(
        module, type, name,
        [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) -> BOOL {
            reinterpret_cast<std::vector<LANGID>*>(found)->push_back(language);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

// The numeric names of every resource of type (all of this program's are numbers).
std::vector<UINT> IdsOf(HMODULE module, LPCWSTR type) {
    std::vector<UINT> ids;
    ::EnumResourceNamesW(
        module, type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
            if (IS_INTRESOURCE(name)) {
                reinterpret_cast<std::vector<UINT>*>(found)->push_back(
                    static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
            }
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&ids));
    return ids;
}

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04x", value);
    return text;
}

// The console's languages, as resource languages.
std::set<LANGID> ConsoleLanguages() {
    std::set<LANGID> languages;
    for (int i = 0; i < kLanguageCount; ++i) {
        languages.insert(ResourceLanguageOf(static_cast<Language>(i)));
    }
    return languages;
}

// One control of a DLGTEMPLATEEX: what must agree between languages.
struct ControlForm {
    DWORD id;
    DWORD style;
    std::wstring windowClass;  // a name, or "#" and the predefined class's number
    std::wstring image;        // "#" and a resource number for pictures, else empty

    bool operator==(const ControlForm&) const = default;
};

class TemplateReader {
  public:
    TemplateReader(const void* data, std::size_t size)
        : at(static_cast<const std::uint8_t*>(data)), end(at + size) {}

    bool ok() const { return !failed; }

    template <typename T>
    T Read() {
        T value{};
        if (static_cast<std::size_t>(end - at) < sizeof(T)) {
            failed = true;
            return value;
        }
        std::memcpy(&value, at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    // A name or a number: 0 for none, 0xFFFF and a number, or a null-ended text.
    std::wstring NameOrNumber() {
        const auto first = Read<WORD>();
        if (first == 0) {
            return {};
        }
        if (first == 0xFFFF) {
            return L"#" + std::to_wstring(Read<WORD>());
        }
        std::wstring text(1, static_cast<wchar_t>(first));
        for (auto c = Read<WORD>(); c != 0 && ok(); c = Read<WORD>()) {
            text += static_cast<wchar_t>(c);
        }
        return text;
    }
    void AlignTo(std::size_t bytes, const void* base) {
        const auto offset = static_cast<std::size_t>(at - static_cast<const std::uint8_t*>(base));
        at += (bytes - offset % bytes) % bytes;
    }
    void Skip(std::size_t bytes) {
        if (static_cast<std::size_t>(end - at) < bytes) {
            failed = true;
            return;
        }
        at += bytes;
    }

  private:
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool failed = false;
};

// The controls of an extended dialog template, in template order.
std::vector<ControlForm> ControlsOf(HMODULE module, UINT dialogId, LANGID language) {
    HRSRC found = ::FindResourceExW(module, RT_DIALOG, MAKEINTRESOURCEW(dialogId), language);
    if (found == nullptr) {
        ADD_FAILURE() << "no dialog " << dialogId << " in " << Hex(language);
        return {};
    }
    const void* base = ::LockResource(::LoadResource(module, found));
    TemplateReader reader(base, ::SizeofResource(module, found));
    reader.Read<WORD>();  // version
    EXPECT_EQ(reader.Read<WORD>(), 0xFFFF) << "dialog " << dialogId << " is not a DIALOGEX";
    reader.Read<DWORD>();  // help id
    reader.Read<DWORD>();  // extended style
    const auto style = reader.Read<DWORD>();
    const auto count = reader.Read<WORD>();
    reader.Skip(4 * sizeof(short));
    reader.NameOrNumber();  // menu
    reader.NameOrNumber();  // class
    reader.NameOrNumber();  // caption
    if ((style & DS_SETFONT) != 0) {
        reader.Skip(2 * sizeof(WORD) + 2);  // size, weight, italic, character set
        reader.NameOrNumber();              // typeface
    }
    std::vector<ControlForm> controls;
    for (WORD i = 0; i < count && reader.ok(); ++i) {
        reader.AlignTo(sizeof(DWORD), base);
        ControlForm control{};
        reader.Read<DWORD>();  // help id
        reader.Read<DWORD>();  // extended style
        control.style = reader.Read<DWORD>();
        reader.Skip(4 * sizeof(short));
        control.id = reader.Read<DWORD>();
        control.windowClass = reader.NameOrNumber();
        const std::wstring title = reader.NameOrNumber();
        if (title.starts_with(L"#")) {
            control.image = title;
        }
        reader.Skip(reader.Read<WORD>());  // creation data
        controls.push_back(control);
    }
    EXPECT_TRUE(reader.ok()) << "dialog " << dialogId << " in " << Hex(language) << " is cut short";
    return controls;
}

}  // namespace

TEST(ResourceTable, EveryStringIdExistsInEveryLanguage) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    const std::set<LANGID> wanted = ConsoleLanguages();
    std::map<LANGID, std::set<UINT>> idsByLanguage;
    for (LANGID language : wanted) {
        idsByLanguage[language];  // a language with no string at all shows as well
    }
    const std::vector<UINT> blocks = IdsOf(module, RT_STRING);
    ASSERT_FALSE(blocks.empty()) << "the module has no string table";
    for (UINT block : blocks) {
        for (LANGID language : LanguagesOf(module, RT_STRING, MAKEINTRESOURCEW(block))) {
            EXPECT_TRUE(wanted.count(language) != 0)
                << "string block " << block
                << " in a language the console does not offer: " << Hex(language);
            const auto texts = LoadStringBlock(module, block, language);
            for (UINT i = 0; i < texts.size(); ++i) {
                if (!texts[i].empty()) {
                    idsByLanguage[language].insert((block - 1) * 16 + i);
                }
            }
        }
    }
    std::set<UINT> everyId;
    for (const auto& [language, ids] : idsByLanguage) {
        everyId.insert(ids.begin(), ids.end());
    }
    for (const auto& [language, ids] : idsByLanguage) {
        for (UINT id : everyId) {
            EXPECT_TRUE(ids.count(id) != 0)
                << "string " << id << " has no text in language " << Hex(language);
        }
    }
}

namespace {

// The printf conversions of a text ("%d", "%ls", "%.1f", ...), in order; "%%" is none.
std::vector<std::wstring> Conversions(const std::wstring& text) {
    std::vector<std::wstring> found;
    for (std::size_t at = text.find(L'%'); at != std::wstring::npos; at = text.find(L'%', at)) {
        const std::size_t end = text.find_first_of(L"diouxXeEfgGcspn%", at + 1);
        if (end == std::wstring::npos) {
            found.push_back(text.substr(at));
            break;
        }
        if (text[end] != L'%' || end != at + 1) {
            found.push_back(text.substr(at, end + 1 - at));
        }
        at = end + 1;
    }
    return found;
}

}  // namespace

// A formatted text takes the same arguments in every language.
TEST(ResourceTable, EveryLanguageHasTheSameConversionsInEachText) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    for (UINT block : IdsOf(module, RT_STRING)) {
        const auto reference = LoadStringBlock(module, block, kDefaultResourceLanguage);
        for (LANGID language : LanguagesOf(module, RT_STRING, MAKEINTRESOURCEW(block))) {
            const auto texts = LoadStringBlock(module, block, language);
            for (UINT i = 0; i < texts.size(); ++i) {
                EXPECT_EQ(Conversions(texts[i]), Conversions(reference[i]))
                    << "string " << (block - 1) * 16 + i << " in " << Hex(language) << ": "
                    << ::testing::PrintToString(texts[i]);
            }
        }
    }
}

TEST(ResourceTable, EveryDialogHasTheSameControlsInEveryLanguage) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    const std::set<LANGID> wanted = ConsoleLanguages();
    const std::vector<UINT> dialogs = IdsOf(module, RT_DIALOG);
    ASSERT_FALSE(dialogs.empty());
    for (UINT dialog : dialogs) {
        SCOPED_TRACE(::testing::Message() << "dialog " << dialog);
        const std::vector<LANGID> found = LanguagesOf(module, RT_DIALOG, MAKEINTRESOURCEW(dialog));
        EXPECT_EQ(std::set<LANGID>(found.begin(), found.end()), wanted);
        const std::vector<ControlForm> reference =
            ControlsOf(module, dialog, kDefaultResourceLanguage);
        EXPECT_FALSE(reference.empty());
        for (LANGID language : found) {
            const std::vector<ControlForm> controls = ControlsOf(module, dialog, language);
            ASSERT_EQ(controls.size(), reference.size()) << "in " << Hex(language);
            for (std::size_t i = 0; i < controls.size(); ++i) {
                EXPECT_TRUE(controls[i] == reference[i])
                    << "control " << i << " (id " << reference[i].id << ") differs in "
                    << Hex(language);
            }
        }
    }
}
