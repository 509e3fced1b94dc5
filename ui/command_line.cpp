/*
 * Turns the command line into ConsoleOptions and those options back into arguments for a restart.
 * ParseConsoleCommandLine splits the words and sets the job options aside until the whole line is
 * read, so that JobFromOptions checks just the last of repeated values. The number parsers reject
 * a word out of range instead of clamping it, and SocketLife reads the stored setting through the
 * same parser as the command line.
 */
#include "ui/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <array>
#include <string>
#include <vector>

#include "channels/job_texts.h"
#include "ui/text_conversion.h"

std::optional<int> ParseFailAlert(const std::wstring& word) {
    // The length is checked before the conversion: std::stoi throws on an empty word and here sees
    // 9999 at most. "0250" gives 250; "1001" and "-5" give nothing.
    if (word.empty() || word.size() > 4 ||
        word.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return std::nullopt;
    }
    const int value = std::stoi(word);
    return value <= 1000 ? std::optional<int>(value) : std::nullopt;
}

std::optional<std::uint64_t> ParseSocketLife(const std::wstring& word) {
    // Ten digits fit easily into 64 bits, so the conversion cannot overflow: 9999999999 converts
    // and is then rejected as longer than kLongestSocketLife.
    if (word.empty() || word.size() > 10 ||
        word.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return std::nullopt;
    }
    const std::uint64_t value = std::stoull(word);
    return value <= kLongestSocketLife ? std::optional<std::uint64_t>(value) : std::nullopt;
}

std::uint64_t SocketLife(std::optional<std::uint64_t> commandLine, SettingsStore& settings) {
    // Tested for presence, not value: a 0 given here overrides a life stored per user.
    if (commandLine) {
        return *commandLine;
    }
    if (const auto stored = settings.Read(kSocketLifeSettingName)) {
        if (const auto value = ParseSocketLife(*stored)) {
            return *value;
        }
    }
    return 0;
}

namespace {

// One argument as CommandLineToArgvW reads it back: quoted, a quote inside escaped,
// backslashes before a quote (or the closing one) doubled.
std::wstring Quoted(const std::wstring& text) {
    std::wstring out = L"\"";
    // Backslashes are held back until the next character shows whether they stand before a quote.
    std::size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // One backslash and a quote come out as three backslashes and the quote: the backslash
            // doubled, plus one that escapes the quote.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    // A folder ending in a backslash needs this: left single, it would escape the closing quote
    // and the argument would run on into the next one.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The job options in the order of their fields: lot, product, operator, quantity.
constexpr std::array<const wchar_t*, 4> kJobOptions = {L"--lot", L"--product", L"--operator",
                                                       L"--quantity"};

// The job from the options given (UTF-8 texts checked, the quantity read); the problems
// go into refusals, and any problem leaves no job.
std::optional<ProductionJob> JobFromOptions(
    const std::array<std::optional<std::wstring>, 4>& given,
    std::vector<std::pair<std::string, std::string>>& refusals) {
    ProductionJob job;
    // In the order of the first three kJobOptions; the index after them is the quantity.
    std::string* texts[] = {&job.lot, &job.product, &job.operatorName};
    bool any = false;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (!given[i]) {
            continue;
        }
        // An empty text counts as given: "--quantity=" alone yields a job whose quantity stays at
        // its default.
        any = true;
        const std::string option = NarrowText(kJobOptions[i], CP_UTF8);
        const std::string text = NarrowText(*given[i], CP_UTF8);
        if (i < std::size(texts)) {
            if (const std::string_view problem = JobTextProblem(text); !problem.empty()) {
                // The loop goes on after a refusal, so that all the bad options are reported
                // together.
                refusals.emplace_back(option, std::string(problem));
            }
            *texts[i] = text;
        } else if (!text.empty()) {
            job.quantity = ParseJobQuantity(text);
            if (!job.quantity) {
                refusals.emplace_back(option, std::string(kQuantityProblem));
            }
        }
    }
    if (!any || !refusals.empty()) {
        return std::nullopt;
    }
    return job;
}

}  // namespace

ConsoleOptions ParseConsoleCommandLine(const std::wstring& commandLine) {
    ConsoleOptions options;
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(commandLine.c_str(), &count);
    if (words == nullptr) {
        return options;
    }
    // Copied because the array and its strings are one block, released right below.
    const std::vector<std::wstring> args(words, words + count);
    ::LocalFree(words);
    const std::wstring name = L"--records";
    const std::wstring stationName = L"--station";
    const std::wstring lineName = L"--line-folder";
    std::array<std::optional<std::wstring>, kJobOptions.size()> jobGiven;
    for (std::size_t i = 1; i < args.size(); ++i) {
        bool jobOption = false;
        for (std::size_t field = 0; field < kJobOptions.size() && !jobOption; ++field) {
            const std::wstring option = kJobOptions[field];
            // The following word is taken as the value whatever it looks like: "--lot --product"
            // sets the lot to "--product". An option standing last without a value matches neither
            // form and is passed over.
            if (args[i] == option && i + 1 < args.size()) {
                jobGiven[field] = args[++i];
                jobOption = true;
            } else if (args[i].rfind(option + L"=", 0) == 0) {
                jobGiven[field] = args[i].substr(option.size() + 1);
                jobOption = true;
            }
        }
        if (jobOption) {
            continue;
        }
        if (args[i] == name && i + 1 < args.size()) {
            options.recordsFolder = args[++i];
        } else if (args[i].rfind(name + L"=", 0) == 0) {
            options.recordsFolder = args[i].substr(name.size() + 1);
        } else if (args[i] == stationName && i + 1 < args.size()) {
            options.station = args[++i];
        } else if (args[i].rfind(stationName + L"=", 0) == 0) {
            options.station = args[i].substr(stationName.size() + 1);
        } else if (args[i] == lineName && i + 1 < args.size()) {
            options.lineFolder = args[++i];
        } else if (args[i].rfind(lineName + L"=", 0) == 0) {
            options.lineFolder = args[i].substr(lineName.size() + 1);
        } else if ((args[i] == L"/lang" || args[i] == L"--lang") && i + 1 < args.size()) {
            options.language = args[++i];
        } else if (args[i].rfind(L"/lang:", 0) == 0 || args[i].rfind(L"--lang=", 0) == 0) {
            // Cuts after the first colon or equals sign: "/lang:en" gives "en".
            options.language = args[i].substr(args[i].find_first_of(L":=") + 1);
        } else if (args[i] == L"--fail-alert" && i + 1 < args.size()) {
            // A bad word also clears an earlier good one: "--fail-alert 5 --fail-alert x" leaves
            // no value.
            options.failAlert = ParseFailAlert(args[++i]);
        } else if (args[i].rfind(L"--fail-alert=", 0) == 0) {
            // 13 is the length of "--fail-alert="; 14 below is that of "--socket-life=". Both must
            // follow a change of the names.
            options.failAlert = ParseFailAlert(args[i].substr(13));
        } else if (args[i] == L"--socket-life" && i + 1 < args.size()) {
            options.socketLife = ParseSocketLife(args[++i]);
        } else if (args[i].rfind(L"--socket-life=", 0) == 0) {
            options.socketLife = ParseSocketLife(args[i].substr(14));
        }
    }
    options.job = JobFromOptions(jobGiven, options.jobRefusals);
    if (!options.recordsFolder.empty()) {
        // Relative to the folder the program was started in, as the operator meant it.
        // GetFullPathNameW, not std::filesystem::absolute: MinGW's library takes a UNC
        // path (\\server\share) for a path on the current drive.
        const std::wstring given = options.recordsFolder.wstring();
        // With no buffer the call returns the size needed, terminating null included; the second
        // call returns the length without it, so a length below size means success. On failure the
        // folder stays as given.
        const DWORD size = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
        if (size > 0) {
            std::wstring full(size, L'\0');
            const DWORD length = ::GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
            if (length > 0 && length < size) {
                full.resize(length);
                options.recordsFolder = full;
            }
        }
    }
    return options;
}

std::wstring RestartArguments(const ConsoleOptions& options) {
    std::wstring arguments;
    const auto add = [&arguments](const std::wstring& word) {
        arguments += (arguments.empty() ? L"" : L" ") + word;
    };
    // Already a full path after parsing, so it names the same folder whatever folder the restart
    // begins in.
    if (!options.recordsFolder.empty()) {
        add(L"--records " + Quoted(options.recordsFolder.wstring()));
    }
    if (!options.station.empty()) {
        add(L"--station " + Quoted(options.station));
    }
    if (!options.lineFolder.empty()) {
        add(L"--line-folder " + Quoted(options.lineFolder));
    }
    if (!options.language.empty()) {
        add(L"/lang " + options.language);
    }
    // A threshold of 0 is passed on as well; left out, the restarted console would go back to the
    // stored setting.
    if (options.failAlert) {
        arguments += (arguments.empty() ? L"" : L" ") + std::wstring(L"--fail-alert ") +
                     std::to_wstring(*options.failAlert);
    }
    if (options.socketLife) {
        add(L"--socket-life " + std::to_wstring(*options.socketLife));
    }
    return arguments;
}
