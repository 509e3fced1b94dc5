// The report's title and the totals' heading name the selection, in both languages;
// the whole line keeps its own words.
#include <gtest/gtest.h>

#include <string>

#include "report/html/report_texts.h"

namespace {

// One selection with the two texts expected for it: the title puts a word for yield before the
// selection, the totals heading is the selection alone.
struct TitleCase {
    const char* name;
    YieldScope selection;
    Language language;
    const char* title;
    const char* totals;
};

// The inner braces fill the scope's lists by position: stations, ports, lots, products, operators.
// An empty list adds nothing to the text, while an empty string inside a list is a value of its
// own: {"", "COM3"} gives "Port (none), COM3".
const TitleCase kTitleCases[] = {
    {"whole line", {}, Language::English, "Line yield", "All stations"},
    {"whole line zh", {}, Language::Chinese, "产线良率", "全部工位"},
    {"station", {{"QA-2"}, {}}, Language::English, "Yield · Station QA-2", "Station QA-2"},
    {"station zh", {{"QA-2"}, {}}, Language::Chinese, "良率 · 工位 QA-2", "工位 QA-2"},
    {"station, port and lot",
     {{"QA-2"}, {"COM3"}, {"L1"}},
     Language::English,
     "Yield · Station QA-2 · Port COM3 · Lot L1",
     "Station QA-2 · Port COM3 · Lot L1"},
    {"port and lot zh",
     {{}, {"COM3"}, {"L1"}},
     Language::Chinese,
     "良率 · 端口 COM3 · 批号 L1",
     "端口 COM3 · 批号 L1"},
    {"two stations, the rows without a port",
     {{"QA-1", "QA-2"}, {"", "COM3"}},
     Language::English,
     "Yield · Station QA-1, QA-2 · Port (none), COM3",
     "Station QA-1, QA-2 · Port (none), COM3"},
    {"product and operator",
     {{}, {}, {}, {"BOARD-A"}, {"Wang"}},
     Language::English,
     "Yield · Product BOARD-A · Operator Wang",
     "Product BOARD-A · Operator Wang"},
};

}  // namespace

TEST(ReportTexts, TitleAndTotalsNameTheSelection) {
    for (const TitleCase& c : kTitleCases) {
        // Names the failing case in the output, as both checks are shared by the whole table.
        SCOPED_TRACE(c.name);
        const ReportTexts& t = ReportTextsOf(c.language);
        EXPECT_EQ(ReportTitle(t, c.selection), c.title);
        EXPECT_EQ(TotalsScope(t, c.selection), c.totals);
    }
}
