// The console's command line. The options:
//   --records FOLDER   (or --records=FOLDER) the folder the production record and the
//                      log mirror go into, instead of %LOCALAPPDATA%\Orvalen Terminal
//   --station NAME     (or --station=NAME) the station name of the records and the
//                      window's title, instead of the per-user setting Station or the
//                      computer's name
//   --line-folder FOLDER  (or --line-folder=FOLDER) the line folder the records and
//                      the log mirror are forwarded to, instead of the per-user setting
//                      LineFolder
//   /lang WORD         (or /lang:WORD, --lang WORD, --lang=WORD) the language: zh, en
//                      or auto (ui/console_language.h)
//   --fail-alert N     (or --fail-alert=N) the socket-health alert after N failures in a
//                      row (0 turns it off), instead of the per-user value FailAlert
//   --socket-life N    (or --socket-life=N) the insertions a socket is rated for (0: not
//                      counted), instead of the per-user value SocketLife
//   --lot TEXT, --product TEXT, --operator TEXT, --quantity N  (or --lot=TEXT, ...) the
//                      production job, instead of the one remembered: when any of them
//                      is given, the job is exactly the ones given (the others empty). A
//                      text a job field may not hold, or a quantity that is not a whole
//                      number from 1, refuses the whole job (jobRefusals); the
//                      remembered one stays.
// Anything else is ignored: a window program has nowhere to print usage. Of an option
// given twice the last counts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/production_job.h"
#include "ui/settings_store.h"

struct ConsoleOptions {
    std::filesystem::path recordsFolder;  // empty: the default folder
    std::wstring language;                // the word as given; empty: none
    std::optional<int> failAlert;         // 0 to 1000; none when not given or not a number
    // 0 to kLongestSocketLife; none when not given or not a number.
    std::optional<std::uint64_t> socketLife;
    std::wstring station;              // as given; empty: none
    std::wstring lineFolder;           // as given; empty: none
    std::optional<ProductionJob> job;  // none when no job option was given or one was bad
    // The job options refused: the option as written ("--lot") and the problem's phrase
    // (JobTextProblem's, or kQuantityProblem).
    std::vector<std::pair<std::string, std::string>> jobRefusals;
};

// The alert's threshold from a word: a number from 0 to 1000, digits only; nothing for
// any other word (the per-user value FailAlert is read the same way).
std::optional<int> ParseFailAlert(const std::wstring& word);

// The per-user value of the sockets' life, and the longest life taken.
inline constexpr const wchar_t* kSocketLifeSettingName = L"SocketLife";
inline constexpr std::uint64_t kLongestSocketLife = 1000000000;
// A socket's life from a word: a number from 0 to kLongestSocketLife, digits only;
// nothing for any other word (the per-user value SocketLife is read the same way).
std::optional<std::uint64_t> ParseSocketLife(const std::wstring& word);
// The life the console holds the sockets against: the command line's, else the
// per-user value, else 0 (not counted).
std::uint64_t SocketLife(std::optional<std::uint64_t> commandLine, SettingsStore& settings);

// Reads the options from a command line as Windows passes it (program name first).
ConsoleOptions ParseConsoleCommandLine(const std::wstring& commandLine);

// The arguments that give options back to a restarted console (empty for the
// defaults), quoted as CommandLineToArgvW reads them. The job is not given back: the
// restarted console finds it remembered, as the operator last set it.
std::wstring RestartArguments(const ConsoleOptions& options);
