#include "report/html/report_texts.h"

namespace {

const ReportTexts kEnglish = {
    "Line yield",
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
};

const ReportTexts kChinese = {
    "产线良率",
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
};

}  // namespace

const ReportTexts& ReportTextsOf(Language language) {
    return language == Language::Chinese ? kChinese : kEnglish;
}
