#include "dialog/progress_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantrel::dialog {
namespace {

using Bar = ProgressLogRule::Bar;
using std::chrono::seconds;

// A display that logged its first line with `texts` and a bar of 0..1000 at 0, then changes to
// what the case says after `later`.
struct LogCase {
    const char* what;
    std::string texts;
    std::vector<Bar> bars;
    seconds later;
    bool due;
};

// Named by what it shows, so that the test's name is the same in every build.
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.what; }

class ProgressLogRuleTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(ProgressLogRuleTest, PrintsAChangeOfTextOrRangeAndProgressByTenthsOrAfterFiveSeconds) {
    const LogCase& c = GetParam();
    ProgressLogRule rule;
    const std::chrono::steady_clock::time_point start{};
    const std::vector<Bar> first = {{0, 1000, 0}};
    ASSERT_TRUE(rule.Due("Writing\nA.AXF\n", first, start));
    EXPECT_EQ(rule.Due(c.texts, c.bars, start + c.later), c.due) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLogRuleTest,
    ::testing::Values(
        LogCase{"nothing changed", "Writing\nA.AXF\n", {{0, 1000, 0}}, seconds(60), false},
        LogCase{"a text changed", "Writing\nB.AXF\n", {{0, 1000, 0}}, seconds(0), true},
        LogCase{"the range changed", "Writing\nA.AXF\n", {{0, 2000, 0}}, seconds(0), true},
        LogCase{"the lower end changed", "Writing\nA.AXF\n", {{1, 1000, 1}}, seconds(0), true},
        LogCase{"a tenth less a step", "Writing\nA.AXF\n", {{0, 1000, 99}}, seconds(4), false},
        LogCase{"a tenth", "Writing\nA.AXF\n", {{0, 1000, 100}}, seconds(0), true},
        LogCase{"a step after 5 s", "Writing\nA.AXF\n", {{0, 1000, 1}}, seconds(5), true},
        LogCase{"a step just before 5 s", "Writing\nA.AXF\n", {{0, 1000, 1}}, seconds(4), false},
        LogCase{"a bar more", "Writing\nA.AXF\n", {{0, 1000, 0}, {0, 10, 0}}, seconds(0), true}));

TEST(ProgressLogRuleTest, MeasuresTheNextStepFromTheLastLinePrinted) {
    ProgressLogRule rule;
    const std::chrono::steady_clock::time_point start{};
    const std::vector<Bar> at0 = {{0, 1000, 0}}, at60 = {{0, 1000, 60}}, at120 = {{0, 1000, 120}},
                           at170 = {{0, 1000, 170}};
    EXPECT_TRUE(rule.Due("", at0, start));
    EXPECT_FALSE(rule.Due("", at60, start));   // 6 % since the line at 0
    EXPECT_TRUE(rule.Due("", at120, start));   // 12 %: a line
    EXPECT_FALSE(rule.Due("", at170, start));  // 5 % since the line at 120
    // Five seconds after the line at 120, not after the first one.
    EXPECT_FALSE(rule.Due("", at170, start + seconds(4)));
    EXPECT_TRUE(rule.Due("", at170, start + seconds(5)));
}

TEST(ProgressLogRuleTest, MeasuresBackwardMovesAndEmptyRangesAsFarAsTheyGo) {
    ProgressLogRule rule;
    const std::chrono::steady_clock::time_point start{};
    const std::vector<Bar> at500 = {{0, 1000, 500}}, at401 = {{0, 1000, 401}},
                           at400 = {{0, 1000, 400}};
    EXPECT_TRUE(rule.Due("", at500, start));
    EXPECT_FALSE(rule.Due("", at401, start));
    EXPECT_TRUE(rule.Due("", at400, start));

    // A file of no known size: each byte is a move past a tenth of nothing.
    ProgressLogRule empty;
    const std::vector<Bar> none = {{0, 0, 0}}, one = {{0, 0, 1}};
    EXPECT_TRUE(empty.Due("", none, start));
    EXPECT_FALSE(empty.Due("", none, start));
    EXPECT_TRUE(empty.Due("", one, start));
}

}  // namespace
}  // namespace vantrel::dialog
