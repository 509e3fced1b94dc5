/*
 * Turns job, lot and socket figures into finished lines by filling templates kept as Chinese and
 * English pairs. Text picks the entry for the selected language, and Replace swaps a placeholder
 * in braces for its value. LotLine and SocketLine each run one fixed chain of replacements over
 * whichever template they get, so a template names just the figures it shows. The language is read
 * anew on each call, so a line built before SelectLanguage runs comes out in the default Chinese.
 */
#include "channels/job_texts.h"

#include <array>
#include <cstdio>

#include "channels/language.h"

namespace {

using Texts = std::array<std::string_view, kLanguageCount>;

// Each pair follows the order of enum Language, Chinese first, because Text uses the enumerator as
// the index. A pair with one entry left out still compiles and shows an empty text in that
// language.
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

constexpr Texts kProgress = {"良品 {good} / {quantity}", "Good {good} of {quantity}"};
constexpr Texts kProgressGood = {"良品 {good}", "Good {good}"};
constexpr Texts kLotOf = {"批号 {lot}: ", "Lot {lot}: "};
constexpr Texts kLotCounting = {"正在统计...", "counting..."};
// Appended straight after a progress text, so it carries its own leading separator.
constexpr Texts kProgressYield = {" · 良率 {yield} %", " · yield {yield} %"};
constexpr Texts kComplete = {"批号 {lot} 已完成: 良品 {good} / {quantity}",
                             "Lot {lot} complete: {good} of {quantity} good"};
constexpr Texts kCapOne = {
    "批号 {lot} 还需 {left} 个良品 (良品 {good} / {quantity}, 运行中 {running}): 本次只启动 "
    "{started} 个通道",
    "Lot {lot} needs {left} more good (good {good} of {quantity}, {running} running): "
    "starting {started} channel only"};
// Differs from kCapOne just in the English plural; the Chinese entry is the same in both.
constexpr Texts kCapMany = {
    "批号 {lot} 还需 {left} 个良品 (良品 {good} / {quantity}, 运行中 {running}): 本次只启动 "
    "{started} 个通道",
    "Lot {lot} needs {left} more good (good {good} of {quantity}, {running} running): "
    "starting {started} channels only"};
constexpr Texts kCovered = {
    "批号 {lot} 的余量已由运行中的通道覆盖 (良品 {good} / {quantity}, 运行中 {running}): "
    "未启动任何通道",
    "Lot {lot}: the running channels cover what remains (good {good} of {quantity}, "
    "{running} running): no channel was started"};
constexpr Texts kCounting = {"正在统计批号 {lot} 的良品, 未启动任何通道, 请稍后再按",
                             "Still counting lot {lot}'s good devices: no channel was started, "
                             "press again shortly"};

constexpr Texts kSocketNear = {"通道 {n} 烧录座已用 {used} / {life} 次",
                               "Channel {n}'s socket: {used} of {life} insertions"};
constexpr Texts kSocketAtLife = {
    "通道 {n} 烧录座已达寿命 ({used} / {life} 次): 未启动; 请更换烧录座并用 {how} 确认",
    "Channel {n}'s socket is at its life ({used} of {life} insertions): not started; replace "
    "it and confirm with {how}"};
// A phrase rather than a line: it becomes the {how} of kSocketAtLife, so it has to read well in
// the middle of that sentence.
constexpr Texts kSocketMenuConfirm = {"通道菜单的 \"更换烧录座...\"",
                                      "the channel menu's \"Socket replaced...\""};
constexpr Texts kSocketReplaced = {"通道 {n} 烧录座已更换 (更换前 {used} 次)",
                                   "Channel {n}'s socket replaced ({used} insertions before)"};
// {reason} is not among the names SocketLine fills; SocketReplacementFailedLine replaces it
// afterwards.
constexpr Texts kSocketReplacementFailed = {
    "通道 {n} 烧录座更换未记录: {reason}",
    "Channel {n}'s socket replacement was not recorded: {reason}"};
constexpr Texts kSocketsCounting = {
    "正在统计烧录座插拔次数, 未启动任何通道, 请稍后再按",
    "Still counting the sockets' insertions: no channel was started, press again shortly"};
constexpr Texts kSocketsNotCounted = {"未能统计烧录座插拔次数: {reason}",
                                      "socket insertions not counted: {reason}"};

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

// Skips an unset field together with its label, and puts the separator in front only when
// something is already there. With lot "L1", no product and operator "O", the English result is
// "Lot L1 · Operator O", without a doubled separator.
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
        // The view points into a temporary string that lives until the call ends; Add copies the
        // characters before that.
        Add(text, kQuantityLabel, GroupedNumber(*job.quantity));
    }
    return text;
}

// Replaces the first occurrence only, so a template may use each name once. A name that is absent
// leaves the text as it is, which is what lets one chain of calls serve templates with different
// placeholders.
std::string Replace(std::string text, std::string_view name, std::string_view value) {
    if (const std::size_t at = text.find(name); at != std::string::npos) {
        text.replace(at, name.size(), value);
    }
    return text;
}

// A lot's line with its figures filled in.
std::string LotLine(const Texts& texts, std::string_view lot, const LotRoom& room,
                    std::uint64_t started = 0) {
    std::string text = Replace(std::string(Text(texts)), "{lot}", lot);
    // Left() has the running jobs taken off already: quantity 5,000, good 3,412 and running 8 give
    // 1,580.
    text = Replace(std::move(text), "{left}", GroupedNumber(room.Left()));
    text = Replace(std::move(text), "{good}", GroupedNumber(room.good));
    text = Replace(std::move(text), "{quantity}", GroupedNumber(room.quantity));
    text = Replace(std::move(text), "{running}", GroupedNumber(room.running));
    return Replace(std::move(text), "{started}", GroupedNumber(started));
}

}  // namespace

std::string GroupedNumber(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in front of a digit when the digits from it to the end number a multiple of
        // three. "1234567" gets commas at i = 1 (6 left) and i = 4 (3 left), giving "1,234,567"; i
        // > 0 keeps "100000" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::optional<std::uint64_t> ParseJobQuantity(std::string_view text) {
    // The largest text of 18 digits is below 10^18 and fits in 64 bits, so the loop below cannot
    // overflow. Leading zeros count towards the 18. Signs, spaces and commas are refused, so a
    // grouped number such as "5,000" cannot be read back.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Zeros alone, such as "000", pass the digit check and are turned away here.
    return value > 0 ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// The order of the calls is the order on screen. The quantity is left out here; JobFields adds it
// for the pane's lines.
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
    // The problem comes in as its English phrase and is translated here. One that is already
    // Chinese would match no key in kProblems and pass through unchanged.
    return Replace(Replace(std::string(Text(kOptionRefused)), "{option}", option), "{problem}",
                   JobProblemText(problem));
}

// The English phrases double as lookup keys and are compared exactly. If a phrase is reworded
// where it is produced but not in kProblems, a Chinese line will show it in English.
std::string JobProblemText(std::string_view problem) {
    if (SelectedLanguage() == Language::Chinese) {
        // These pairs hold English first, the reverse of Texts.
        for (const auto& [english, chinese] : kProblems) {
            if (problem == english) {
                return std::string(chinese);
            }
        }
    }
    return std::string(problem);
}

std::string LotProgressText(std::uint64_t good, std::optional<std::uint64_t> quantity,
                            std::uint64_t counted) {
    // LotRoom takes quantity, good, running in that order. Without a quantity the 0 is mere
    // filler, as kProgressGood has no {quantity}; neither template has {lot}, hence the empty
    // text.
    std::string text =
        LotLine(quantity ? kProgress : kProgressGood, "", LotRoom{quantity.value_or(0), good, 0});
    // Also keeps the division below from a zero divisor.
    if (counted > 0) {
        char yield[32] = {};
        // Rounded to one decimal: 3,412 of 3,525 gives "96.8", while 9,996 of 10,000 is 99.96 and
        // prints as "100.0", so that figure does not prove that every attempt succeeded.
        std::snprintf(yield, sizeof(yield), "%.1f",
                      100.0 * static_cast<double>(good) / static_cast<double>(counted));
        text += Replace(std::string(Text(kProgressYield)), "{yield}", yield);
    }
    return text;
}

std::string LotCompleteLine(std::string_view lot, std::uint64_t good, std::uint64_t quantity) {
    // The parameters come as good, quantity, but LotRoom starts with quantity; both are plain
    // integers, so a swap would compile unnoticed.
    return LotLine(kComplete, lot, LotRoom{quantity, good, 0});
}

std::string LotCapLine(std::string_view lot, const LotRoom& room, std::uint64_t started) {
    // Just 1 takes the singular; 0 would read "0 channels".
    return LotLine(started == 1 ? kCapOne : kCapMany, lot, room, started);
}

std::string LotCoveredLine(std::string_view lot, const LotRoom& room) {
    return LotLine(kCovered, lot, room);
}

std::string LotCountingLine(std::string_view lot) {
    // The zeros of the empty LotRoom never show, because kCounting has {lot} as its only
    // placeholder.
    return LotLine(kCounting, lot, LotRoom{});
}

std::string LotStatisticsText(std::string_view lot, bool counting, std::uint64_t good,
                              std::optional<std::uint64_t> quantity, std::uint64_t counted) {
    // Without this the prefix would stand there with no lot in it.
    if (lot.empty()) {
        return {};
    }
    // While counting, the figures passed in are ignored and may be incomplete.
    return LotLine(kLotOf, lot, LotRoom{}) +
           (counting ? std::string(Text(kLotCounting)) : LotProgressText(good, quantity, counted));
}

namespace {

// The socket counterpart of LotLine. The channel number is printed as passed, ungrouped and with
// no shift from an index. The defaults for life and confirm serve templates that lack {life} and
// {how}.
std::string SocketLine(const Texts& texts, int channelNumber, std::uint64_t used,
                       std::uint64_t life = 0, std::string_view confirm = {}) {
    std::string text = Replace(std::string(Text(texts)), "{n}", std::to_string(channelNumber));
    text = Replace(std::move(text), "{used}", GroupedNumber(used));
    text = Replace(std::move(text), "{life}", GroupedNumber(life));
    return Replace(std::move(text), "{how}", confirm);
}

}  // namespace

std::string SocketNearLifeLine(int channelNumber, std::uint64_t insertions, std::uint64_t life) {
    // No threshold is checked here; the caller decides when the line is due.
    return SocketLine(kSocketNear, channelNumber, insertions, life);
}

std::string SocketAtLifeLine(int channelNumber, std::uint64_t insertions, std::uint64_t life,
                             std::string_view confirm) {
    return SocketLine(kSocketAtLife, channelNumber, insertions, life, confirm);
}

std::string SocketMenuConfirm() {
    return std::string(Text(kSocketMenuConfirm));
}

std::string SocketReplacedLine(int channelNumber, std::uint64_t insertionsBefore) {
    return SocketLine(kSocketReplaced, channelNumber, insertionsBefore);
}

std::string SocketReplacementFailedLine(int channelNumber, std::string_view reason) {
    // The 0 never shows, since this template has no {used}.
    return Replace(SocketLine(kSocketReplacementFailed, channelNumber, 0), "{reason}", reason);
}

std::string SocketsCountingLine() {
    return std::string(Text(kSocketsCounting));
}

std::string SocketsNotCountedLine(std::string_view reason) {
    return Replace(std::string(Text(kSocketsNotCounted)), "{reason}", reason);
}
