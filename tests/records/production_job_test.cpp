// Texts a job field may hold: what a scanner or a keyboard gives is kept; control
// characters, broken UTF-8 and over-long texts are refused.
#include <gtest/gtest.h>

#include <string>

#include "records/production_job.h"

namespace {

// One text and whether JobTextProblem must return an empty answer for it. The test compares
// emptiness with accepted, so the wording of a problem can change without touching the cases.
struct TextCase {
    const char* name;
    std::string text;
    bool accepted;
};

TEST(ProductionJob, TextProblems) {
    const TextCase cases[] = {
        {"empty", "", true},
        {"plain lot", "L2026-118", true},
        {"comma and quotes (quoted in the row)", "A,\"B\"", true},
        {"Chinese, 64 characters",
         [] {
             // Each of these characters takes three bytes in UTF-8, so the accepted text is 192
             // bytes long: the limit of 64 counts characters, not bytes.
             std::string s;
             for (int i = 0; i < 64; ++i)
                 s += "批";
             return s;
         }(),
         true},
        {"64 ASCII characters", std::string(64, 'x'), true},
        {"65 ASCII characters", std::string(65, 'x'), false},
        {"65 Chinese characters",
         [] {
             std::string s;
             for (int i = 0; i < 65; ++i)
                 s += "号";
             return s;
         }(),
         false},
        {"scanner's CR", "L123\r", false},
        {"newline", "L1\nL2", false},
        {"tab", "L1\tL2", false},
        {"DEL", "L1\x7f", false},
        {"C1 control (U+0085)", "L1\xc2\x85", false},
        {"cut UTF-8", "L\xe6\x89", false},
        {"overlong slash", "\xc0\xaf", false},
        {"surrogate", "\xed\xa0\x80", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JobTextProblem(c.text).empty(), c.accepted) << c.name;
    }
}

TEST(ProductionJob, EmptyOnlyWithNothingSet) {
    ProductionJob job;
    EXPECT_TRUE(job.Empty());
    // Zero is a quantity that was set, unlike no quantity, so it alone makes the job count as
    // filled.
    job.quantity = 0;
    EXPECT_FALSE(job.Empty());
    // Back to nothing set, so that the operator's name is tested alone.
    job = {};
    job.operatorName = "Wang";
    EXPECT_FALSE(job.Empty());
}

}  // namespace
