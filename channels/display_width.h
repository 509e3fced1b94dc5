// The columns a UTF-8 text takes on a terminal, for the programs' tables: CJK
// characters take two, other characters one.
#pragma once

#include <cstddef>
#include <string>

std::size_t DisplayWidth(const std::string& text);
