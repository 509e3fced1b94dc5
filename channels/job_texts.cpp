#include "channels/job_texts.h"

#include <array>

#include "channels/language.h"

namespace {

using Texts = std::array<std::string_view, kLanguageCount>;

constexpr Texts kLotLabel = {"批号", "Lot"};
constexpr Texts kProductLabel = {"产品", "Product"};
constexpr Texts kOperatorLabel = {"操作员", "Operator"};
constexpr Texts kQuantityLabel = {"数量", "Quantity"};
constexpr Texts kChanged = {"作业已更改: ", "Job changed: "};
constexpr Texts kCleared = {"作业已清除", "Job cleared"};
constexpr Texts kInUse = {"当前作业: ", "Job: "};
constexpr Texts kRequired = {"请先设置作业 (批号和操作员): 未启动任何通道",
                             "Set the job first (lot and operator): no channel was started"};
constexpr Texts kOptionRefused = {"命令行 {option} 无效 ({problem}): 作业未更改",
                                  "Command line {option} refused ({problem}): the job was not "
                                  "changed"};

// The phrases of JobTextProblem and the quantity's, with their Chinese.
constexpr std::array<std::array<std::string_view, 2>, 4> kProblems = {{
    {"contains a control character", "含有控制字符"},
    {"not valid UTF-8", "不是有效的 UTF-8 文本"},
    {"longer than 64 characters", "超过 64 个字符"},
    {kQuantityProblem, "不是大于 0 的整数"},
}};

constexpr std::string_view kSeparator = " · ";

std::string_view Text(const Texts& texts) {
    return texts[static_cast<std::size_t>(SelectedLanguage())];
}

void Add(std::string& out, const Texts& label, std::string_view value) {
    if (value.empty()) {
        return;
    }
    if (!out.empty()) {
        out += kSeparator;
    }
    out.append(Text(label)).append(" ").append(value);
}

// The set fields and the quantity, for the pane's lines.
std::string JobFields(const ProductionJob& job) {
    std::string text = JobTitleText(job);
    if (job.quantity) {
        Add(text, kQuantityLabel, GroupedNumber(*job.quantity));
    }
    return text;
}

std::string Replace(std::string text, std::string_view name, std::string_view value) {
    if (const std::size_t at = text.find(name); at != std::string::npos) {
        text.replace(at, name.size(), value);
    }
    return text;
}

}  // namespace

std::string GroupedNumber(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::optional<std::uint64_t> ParseJobQuantity(std::string_view text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value > 0 ? std::optional<std::uint64_t>(value) : std::nullopt;
}

std::string JobTitleText(const ProductionJob& job) {
    std::string text;
    Add(text, kLotLabel, job.lot);
    Add(text, kProductLabel, job.product);
    Add(text, kOperatorLabel, job.operatorName);
    return text;
}

std::string JobChangedLine(const ProductionJob& job) {
    if (job.Empty()) {
        return std::string(Text(kCleared));
    }
    return std::string(Text(kChanged)) + JobFields(job);
}

std::string JobInUseLine(const ProductionJob& job) {
    return std::string(Text(kInUse)) + JobFields(job);
}

std::string JobRequiredLine() {
    return std::string(Text(kRequired));
}

std::string JobOptionRefusedLine(std::string_view option, std::string_view problem) {
    return Replace(Replace(std::string(Text(kOptionRefused)), "{option}", option), "{problem}",
                   JobProblemText(problem));
}

std::string JobProblemText(std::string_view problem) {
    if (SelectedLanguage() == Language::Chinese) {
        for (const auto& [english, chinese] : kProblems) {
            if (problem == english) {
                return std::string(chinese);
            }
        }
    }
    return std::string(problem);
}
