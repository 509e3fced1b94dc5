/*
 * Holds the report's words in two constant tables, one per language, and builds from them the
 * phrases that depend on the data. A caller picks a table with ReportTextsOf and passes it to the
 * other functions, which keep no state. SelectionWords is the base of both the title and the
 * totals' scope: when it returns nothing, they fall back to the wording for the whole line.
 */
#include "report/html/report_texts.h"

#include "channels/job_outcome.h"

namespace {

// Entries match the fields of ReportTexts by position alone, and each is a const char*, so a
// swapped or missing line still compiles: leave one out and the words after it move up one field,
// with status left null. A new field needs its word at the same place in both tables. The weak
// legend is two adjacent literals that join into one entry, so no comma belongs between them.
const ReportTexts kEnglish = {
    "Line yield",
    "Yield",
    "Days",
    "Station",
    "Port",
    "(none)",
    "Ch",
    "Attempts",
    "Succeeded",
    "Failed",
    "Not conn.",
    "Interr.",
    "Yield",
    "Devices/h",
    "Median burn (s)",
    "Longest fail run",
    "Current fail run",
    "weak",
    "weak: at least 5 attempts counted in yield and a yield more than 15 points under the "
    "station's",
    "Failure reasons",
    "Step",
    "Code",
    "Reason",
    "Count",
    "Totals",
    "All stations",
    "No records in this selection.",
    "rows skipped (did not parse)",
    "Yield per channel and station",
    "Devices per hour",
    "Hour",
    "Made by orvalen-report",
    "Sockets",
    "Insertions since replaced",
    "Last replaced",
    "Life",
    "near its life",
    "near its life: 90 % of the socket's rated insertions or more; replace it soon",
    "Lot",
    "Operator",
    "Products",
    "Stations",
    "First ended",
    "Last ended",
    "Lots",
    "Operators",
    "Product",
    "Made",
    "Folders read",
    "Database read",
    "Filters",
    "none (every row)",
    "Not everything was read: the figures leave these out",
    "Day files that could not be read",
    "and",
    "more",
    "Status",
};

// Same order as kEnglish. Some words occur twice because separate fields share a translation, such
// as titleOfPart and yield.
const ReportTexts kChinese = {
    "产线良率",
    "良率",
    "日期",
    "工位",
    "端口",
    "(无)",
    "通道",
    "尝试",
    "成功",
    "失败",
    "未连接",
    "中断",
    "良率",
    "每小时颗数",
    "烧录时间中位数 (秒)",
    "最长连续失败",
    "当前连续失败",
    "偏低",
    "偏低: 计入良率的尝试至少 5 次, 且良率比本工位低 15 个百分点以上",
    "失败原因",
    "步骤",
    "代码",
    "原因",
    "次数",
    "合计",
    "全部工位",
    "所选范围内没有记录。",
    "行被跳过 (无法解析)",
    "各工位各通道良率",
    "每小时颗数",
    "小时",
    "由 orvalen-report 生成",
    "烧录座",
    "更换后插拔次数",
    "上次更换",
    "寿命",
    "接近寿命",
    "接近寿命: 已达烧录座额定插拔次数的 90 % 或以上; 请尽快更换",
    "批号",
    "操作员",
    "产品",
    "工位",
    "最早结束",
    "最晚结束",
    "按批号统计",
    "按操作员统计",
    "产品",
    "生成时间",
    "读取的文件夹",
    "读取的数据库",
    "筛选",
    "无 (全部记录)",
    "部分内容未能读入, 以下各项未计入统计",
    "无法读取的日文件",
    "另有",
    "项",
    "状态",
};

}  // namespace

// Any value other than Chinese gets English. The tables live as long as the program, so the
// reference may be kept.
const ReportTexts& ReportTextsOf(Language language) {
    return language == Language::Chinese ? kChinese : kEnglish;
}

std::string SelectionWords(const ReportTexts& t, const YieldScope& selection) {
    std::string words;
    // empty: how a value "" reads (a port given as "" selects the rows without one).
    const auto add = [&](const char* name, const std::vector<std::string>& values,
                         const char* empty = "\"\"") {
        // An empty list is no filter and adds nothing, but a list holding just an empty value is a
        // filter and does add words: ports {""} gives "Port (none)" in English, and lots {""}
        // gives the lot's word followed by a visible pair of quotes.
        if (values.empty()) {
            return;
        }
        // The separator goes in only when an earlier call has added words, so the order of the
        // calls below is the order in the text.
        words += (words.empty() ? "" : " · ") + std::string(name) + " ";
        for (std::size_t i = 0; i < values.size(); ++i) {
            words += (i == 0 ? "" : ", ") + (values[i].empty() ? std::string(empty) : values[i]);
        }
    };
    add(t.station, selection.stations);
    add(t.port, selection.ports, t.noPort);
    add(t.lot, selection.lots);
    add(t.product, selection.products);
    add(t.operatorWord, selection.operators);
    return words;
}

std::string ReportTitle(const ReportTexts& t, const YieldScope& selection) {
    const std::string words = SelectionWords(t, selection);
    return words.empty() ? std::string(t.title) : std::string(t.titleOfPart) + " · " + words;
}

std::string FailureLabel(const ReportTexts& t, const FailureGroup& failure) {
    std::string label = failure.reason;
    // The code is shown only when there is no reason, but the status follows in either case. With
    // no reason, code 7 and status 2, the English label is the step's word and then " · Code 7 ·
    // Status 2".
    if (label.empty()) {
        label = StepWord(failure.step);
        // Tests whether a code is present, not its value, so a code of 0 is still shown.
        if (failure.code) {
            label += std::string(" · ") + t.code + " " + std::to_string(*failure.code);
        }
    }
    if (failure.status) {
        label += std::string(" · ") + t.status + " " + std::to_string(*failure.status);
    }
    return label;
}

std::string TotalsScope(const ReportTexts& t, const YieldScope& selection) {
    const std::string words = SelectionWords(t, selection);
    return words.empty() ? std::string(t.allStations) : words;
}
