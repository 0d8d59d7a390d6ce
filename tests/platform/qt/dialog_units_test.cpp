#include "platform/qt/dialog_units.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

// A font's letters and height, and what a number of dialog units is in pixels across and down.
struct UnitsCase {
    int lettersWidth;  // "A...Za...z" set in the font
    int fontHeight;
    int units;
    int x;
    int y;
};

// Printed by its figures, so that the test's name is the same in every build.
void PrintTo(const UnitsCase& c, std::ostream* out) {
    *out << c.lettersWidth << "/" << c.fontHeight << "/" << c.units;
}

class DialogUnitsTest : public ::testing::TestWithParam<UnitsCase> {};

TEST_P(DialogUnitsTest, AQuarterOfTheAverageLetterAcrossAndAnEighthOfTheHeightDown) {
    const UnitsCase& c = GetParam();
    const DialogUnits units(c.lettersWidth, c.fontHeight);
    EXPECT_EQ(units.x(c.units), c.x);
    EXPECT_EQ(units.y(c.units), c.y);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, DialogUnitsTest,
    ::testing::Values(
        // Letters 6 pixels wide on average, 13 high: a unit 1.5 across and 1.625 down.
        UnitsCase{312, 13, 4, 6, 7}, UnitsCase{312, 13, 154, 231, 250}, UnitsCase{312, 13, 0, 0, 0},
        // The average is rounded to the nearest pixel: 362 / 52 = 6.96 is 7, 337 / 52 = 6.48 is 6.
        UnitsCase{362, 16, 8, 14, 16}, UnitsCase{337, 16, 8, 12, 16},
        // Pixels are rounded to the nearest, halves up: 1 unit of 7 is 1.75, 2 units 3.5.
        UnitsCase{364, 12, 1, 2, 2}, UnitsCase{364, 12, 2, 4, 3},
        UnitsCase{364, 12, 121, 212, 182}));

}  // namespace
}  // namespace vantrel::platform
