// The size and place of a table window, on measures made up for it: what both systems' windows
// do with their own.
#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "dialog/table_window.h"

namespace vantrel::dialog {
namespace {

int Sum(const std::vector<int>& widths) { return std::accumulate(widths.begin(), widths.end(), 0); }

// A window of four columns, the last the outcome, on a work area beside a task bar.
TableMeasures Measures(std::vector<int> wanted, std::vector<int> least, int workWidth = 1600) {
    TableMeasures m;
    m.columns = {std::move(wanted), std::move(least)};
    m.tableEdges = 4;
    m.scrollBar = 16;
    m.headerHeight = 24;
    m.rowsHeight = 4 * 20;
    m.statusWidth = 80;
    m.statusHeight = 16;
    m.marginsAcross = 20;
    m.marginsDown = 30;
    m.frameAcross = 8;
    m.frameDown = 30;
    m.work = {40, 0, workWidth, 860};
    return m;
}

// Everything across but the columns: frame, margins, the table's edges, room for a scroll bar.
constexpr int kAroundColumns = 8 + 20 + 4 + 16;

TEST(TableWindowFitTest, OpensAsWideAsItsColumnsAndAsTallAsItsRowsCentredOnTheWorkArea) {
    TableWindowFit fit;
    const TableMeasures m = Measures({100, 300, 200, 500}, {50, 60, 50, 80});
    const TableLayout layout = fit.Open(m);
    EXPECT_EQ(layout.columns, m.columns.wanted);
    EXPECT_EQ(layout.statusHeight, 16);
    EXPECT_EQ(layout.window.width, kAroundColumns + 1100);
    EXPECT_EQ(layout.window.height, 30 + 30 + 4 + 24 + 80 + 16);
    EXPECT_EQ(layout.window.x, 40 + (1600 - layout.window.width) / 2);
    EXPECT_EQ(layout.window.y, (860 - layout.window.height) / 2);
}

// A work area too narrow for the columns: the widest give up room first, each down to its least,
// and the narrow ones keep their width.
struct NarrowCase {
    const char* name;
    int room;  // across the work area, for the columns alone
    std::vector<int> columns;
};

void PrintTo(const NarrowCase& c, std::ostream* out) { *out << c.name; }

class TableWindowNarrowTest : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(TableWindowNarrowTest, TheWidestGiveUpRoomFirst) {
    const NarrowCase& c = GetParam();
    TableWindowFit fit;
    const TableMeasures m =
        Measures({100, 300, 200, 500}, {50, 60, 50, 80}, kAroundColumns + c.room);
    const TableLayout layout = fit.Open(m);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_LE(layout.window.width, m.work.width);
    EXPECT_GE(layout.window.x, m.work.x);
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, TableWindowNarrowTest,
    ::testing::Values(NarrowCase{"AllFit", 1100, {100, 300, 200, 500}},
                      NarrowCase{"TheWidestGivesUpFirst", 1000, {100, 300, 200, 400}},
                      NarrowCase{"ThenTheNextWidestWithIt", 800, {100, 250, 200, 250}},
                      NarrowCase{"TheNarrowOnesKeepTheirWidth", 500, {100, 133, 133, 133}},
                      NarrowCase{"NoneBelowItsHeader", 240, {50, 60, 50, 80}},
                      NarrowCase{"NorOnAScreenTooNarrowForTheHeaders", 100, {50, 60, 50, 80}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableWindowFitTest, LaterReadingsNeverWidenItAndGrowItDownForALongerStatusLine) {
    TableWindowFit fit;
    TableMeasures m = Measures({100, 300, 200, 500}, {50, 60, 50, 80});
    const TableLayout opened = fit.Open(m);

    // A status line wider than the window scrolls sideways: its scroll bar takes height.
    m.statusWidth = 4000;
    TableLayout later = fit.Refresh(m, opened.window);
    EXPECT_EQ(later.columns, opened.columns);
    EXPECT_EQ(later.statusHeight, 16 + 16);
    EXPECT_EQ(later.window.width, opened.window.width);
    EXPECT_EQ(later.window.height, opened.window.height + 16);
    EXPECT_EQ(later.window.x, opened.window.x);

    // Ten lines at the end: the window grows down, moving up so that it stays in the work area;
    // the status line takes no more than its share of the screen.
    m.statusHeight = 10 * 16;
    const ScreenBox low{opened.window.x, 700, later.window.width, later.window.height};
    later = fit.Refresh(m, low);
    EXPECT_EQ(later.window.height, opened.window.height + 9 * 16 + 16);
    EXPECT_EQ(later.window.y, 860 - later.window.height);
    m.statusHeight = 100 * 16;
    EXPECT_EQ(fit.Refresh(m, later.window).statusHeight, 860 / table_look::kStatusShareOfScreen);

    // Made smaller by the operator, it stays so while its texts need no more than before.
    m.statusHeight = 10 * 16;
    ScreenBox smaller = later.window;
    smaller.height -= 100;
    EXPECT_EQ(fit.Refresh(m, smaller).window.height, smaller.height);
}

TEST(TableWindowFitTest, AtAnotherScaleItTakesTheSuggestedPlaceAndAtLeastItsSize) {
    TableWindowFit fit;
    fit.Open(Measures({100, 300, 200, 500}, {50, 60, 50, 80}));
    const TableMeasures larger = Measures({150, 450, 300, 750}, {75, 90, 75, 120}, 2400);
    const TableLayout layout = fit.Rescale(larger, {300, 200, 900, 150});
    EXPECT_EQ(layout.columns, larger.columns.wanted);
    EXPECT_EQ(layout.window.x, 300);
    EXPECT_EQ(layout.window.y, 200);
    EXPECT_EQ(layout.window.width, kAroundColumns + Sum(larger.columns.wanted));
    EXPECT_EQ(layout.window.height, 30 + 30 + 4 + 24 + 80 + 16);
    EXPECT_EQ(fit.Rescale(larger, {300, 200, 2000, 800}).window.width, 2000);
}

TEST(MeasureColumnsTest, EachColumnForItsHeaderAndWidestTextTheBarBesideTheProgress) {
    // One pixel a character, two beside each text; a header of ten.
    const auto widths = MeasureColumns(
        4, {{"COM1", "COM256 ttyUSB10"}, {}, {"5%", "100%"}}, 2, 16, [](int) { return 10; },
        [](const std::string& text) { return 2 + static_cast<int>(text.size()); });
    EXPECT_EQ(widths.wanted, (std::vector<int>{17, 10, 16 + 6, 10}));
    // The progress column keeps its bar; the others may narrow to their headers.
    EXPECT_EQ(widths.least, (std::vector<int>{10, 10, 22, 10}));
}

}  // namespace
}  // namespace vantrel::dialog
