// The production job a run belongs to: the lot (work order), the product as the factory
// names it, who runs it, and how many good devices the lot needs. Shared by the console,
// the runner and the record writer; its texts go into every row of the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ProductionJob {
    std::string lot;
    std::string product;
    std::string operatorName;
    std::optional<std::uint64_t> quantity;  // good devices the lot needs; none: not counted

    bool Empty() const {
        return lot.empty() && product.empty() && operatorName.empty() && !quantity;
    }
};

// The longest text a job field may hold, in characters (UTF-8 code points).
constexpr std::size_t kJobTextMaxChars = 64;

// Why text cannot be a job field, as a short English phrase, or "" when it can: a
// control character (a scanner's CR or tab, a newline), invalid UTF-8, or more than
// kJobTextMaxChars characters.
std::string_view JobTextProblem(std::string_view text);
