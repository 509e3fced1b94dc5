// The program's side of the platform: its arguments as UTF-8, paths from UTF-8 text,
// and stdout made ready for the report's bytes (UTF-8, line ends as written).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The arguments after the program's name, UTF-8 (on Windows from the wide command line,
// so that folder names in any script survive).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

std::filesystem::path PathFromUtf8(const std::string& text);

// Puts stdout in binary mode (CSV's CRLF stays CRLF) and a console into UTF-8; true
// when stdout is a terminal that shows colours.
bool PrepareStdout();
