// The station's window on Qt's offscreen platform, drawn from a model that the test scripts.
#include "platform/qt/station_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/qt_toolkit.h"
#include "support/contrast.h"
#include "support/scripted_table_model.h"

namespace vantrel::platform {
namespace {

using dialog::TableRow;
using dialog::TableTone;

using ScriptedModel = test::ScriptedTableModel;
// Short names for two of the model's column indexes; the tests use them both to script a cell and
// to find the same cell in the table.
constexpr int kProgress = ScriptedModel::kProgress;
constexpr int kOutcome = ScriptedModel::kOutcome;

// A missing item comes back as "<no item>" rather than an empty string, so a failed comparison
// tells a cell that was never filled from one that is blank, and no null item is dereferenced.
std::string Cell(const QTableWidget& table, int row, int column) {
    const QTableWidgetItem* item = table.item(row, column);
    return item != nullptr ? FromQt(item->text()) : "<no item>";
}

// Hands over only the red, green and blue channels, so a colour's alpha plays no part in the ratio
// the tests hold against 4.5.
double Contrast(const QColor& a, const QColor& b) {
    return test::Contrast({a.red(), a.green(), a.blue()}, {b.red(), b.green(), b.blue()});
}

// Shows a window over the scripted model before each test. A test changes the model's public
// fields, then calls Refresh() or lets the event loop run, and reads the result back from the real
// widgets.
class StationWindowTest : public ::testing::Test {
protected:
    // The window is built from the model's initial rows, so a test's own changes reach the table
    // only with a later refresh. The assertion is fatal: a window that is never exposed stops the
    // test before its body draws or measures anything.
    void SetUp() override {
        window = std::make_unique<StationWindow>("Vantrel Station", nullptr, model);
        window->Window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Window()));
    }

    // The table is reached through the window, so the reference is good only while `window` holds
    // it.
    QTableWidget& Table() const { return *window->Table(); }
    void Close() const { window->Window()->close(); }

    // What the close's question box showed, and the answer given to it.
    struct Question {
        std::string title;
        std::string text;
        std::vector<QMessageBox::StandardButton> buttons;
        // Stays NoButton when the box has no default button, so a missing default fails a
        // comparison with No.
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        bool windowVisible = false;
    };
    // Closes the window, answering its question (if one comes) with `answer` once `meanwhile`
    // has run while the box is open.
    std::optional<Question> CloseAnswering(QMessageBox::StandardButton answer,
                                           std::function<void()> meanwhile = {}) {
        // The timer's callback holds this local and the parameters by reference, so it has to fire
        // before the function returns. An empty result means that no message box was open when it
        // fired.
        std::optional<Question> asked;
        QTimer::singleShot(0, [&] {
            // The cast yields null both when no modal widget is open and when the open one is not
            // a message box; either way nothing is recorded or clicked.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            Question question;
            question.title = FromQt(box->windowTitle());
            question.text = FromQt(box->text());
            for (QAbstractButton* button : box->buttons())
                question.buttons.push_back(box->standardButton(button));
            if (box->defaultButton() != nullptr)
                question.defaultButton = box->standardButton(box->defaultButton());
            question.windowVisible = window->Window()->isVisible();
            // Recorded before `meanwhile` runs, so the caller gets the box as it was first put,
            // even if `meanwhile` makes it go away.
            asked = question;
            if (meanwhile) meanwhile();
            // `meanwhile` may have ended the box, so its pointer is only compared here, and used
            // again only if it is still the active modal widget. `answer` must be a button the box
            // has, since button() returns null for any other.
            if (QApplication::activeModalWidget() == box) box->button(answer)->click();
        });
        Close();
        // When the close asks nothing, the zero timer may still be waiting here. Running it now
        // makes it find no box and return; left pending, it would fire later on locals that no
        // longer exist.
        QApplication::processEvents();
        return asked;
    }

    // Declared first, so it is built before the window and destroyed after it: Qt widgets need a
    // living QApplication. The model likewise outlives the window that reads it.
    ToolkitApplication toolkit{"station_window_tests", ""};
    ScriptedModel model;
    std::unique_ptr<StationWindow> window;
};

TEST_F(StationWindowTest, ShowsTheHeadersARowPerPortAndTheStatusLine) {
    EXPECT_EQ(FromQt(window->Window()->windowTitle()), "Vantrel Station");
    // Fatal, because the loops below dereference header items and index the model's cells by these
    // counts.
    ASSERT_EQ(Table().columnCount(), 6);
    std::vector<std::string> headers;
    for (int c = 0; c < Table().columnCount(); ++c) {
        headers.push_back(FromQt(Table().horizontalHeaderItem(c)->text()));
    }
    EXPECT_EQ(headers, model.headers());
    ASSERT_EQ(Table().rowCount(), 2);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) EXPECT_EQ(Cell(Table(), r, c), model.rowsNow[r].cells[c]);
    }
    // The percentage is read from its own item role as a number, separately from the text that the
    // cell shows.
    EXPECT_EQ(Table().item(0, kProgress)->data(StationWindow::kPercentRole).toInt(), 40);
    EXPECT_EQ(Table().item(1, kProgress)->data(StationWindow::kPercentRole).toInt(), 5);
    EXPECT_EQ(FromQt(window->StatusLine()->text()), "2 loads running");
}

TEST_F(StationWindowTest, EachRefreshShowsTheModelAsItIsThen) {
    // Changes one row's step and percentage, another's outcome and tone, adds a third row and
    // replaces the status, so a single refresh has to update existing cells as well as grow the
    // table.
    model.rowsNow[0].cells[2] = "4 / 7 BT_K6M_03.AXF";
    model.rowsNow[0].percent = 75;
    model.rowsNow[1].cells[kOutcome] = "Timeout while erasing";
    model.rowsNow[1].tone = TableTone::Failed;
    model.rowsNow.push_back({{"COM3 ttyACM0", "", "", "", "", "connecting"}, 0});
    model.statusNow = "2 loads running, 1 failed";

    window->Refresh();

    ASSERT_EQ(Table().rowCount(), 3);
    EXPECT_EQ(Cell(Table(), 0, 2), "4 / 7 BT_K6M_03.AXF");
    EXPECT_EQ(Table().item(0, kProgress)->data(StationWindow::kPercentRole).toInt(), 75);
    EXPECT_EQ(Cell(Table(), 1, kOutcome), "Timeout while erasing");
    // A valid background value means that the item carries a colour of its own, which here comes
    // from the Failed tone.
    EXPECT_TRUE(Table().item(1, kOutcome)->data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(Cell(Table(), 2, 0), "COM3 ttyACM0");
    EXPECT_EQ(Cell(Table(), 2, kOutcome), "connecting");
    EXPECT_EQ(FromQt(window->StatusLine()->text()), "2 loads running, 1 failed");
}

TEST_F(StationWindowTest, ProgressCellsAreDrawnAsBarsFilledToTheirValue) {
    // Renders the first row's progress cell at a given percentage. visualItemRect() answers in
    // viewport coordinates, so the grab is made from the viewport and not from the table.
    auto drawn = [&](int percent) {
        model.rowsNow[0].percent = percent;
        window->Refresh();
        const QRect cell = Table().visualItemRect(Table().item(0, kProgress));
        return Table().viewport()->grab(cell).toImage();
    };
    auto pixelsChanged = [](const QImage& a, const QImage& b) {
        int changed = 0;
        for (int y = 0; y < a.height(); ++y) {
            // Each comparison adds 1 for a differing pixel and 0 for an equal one. The loops take
            // their bounds from `a` and read `b` at the same coordinates, so the images need the
            // same size.
            for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
        }
        return changed;
    };
    const QImage empty = drawn(0);
    const QImage half = drawn(50);
    const QImage full = drawn(100);
    ASSERT_EQ(empty.size(), full.size());
    // No colours or bar positions are fixed here: half must differ from empty, and full must
    // differ from empty in more pixels than half does. A bar that ignored its value would fail the
    // first check.
    EXPECT_GT(pixelsChanged(empty, half), 0);
    EXPECT_GT(pixelsChanged(empty, full), pixelsChanged(empty, half));
}

// The percentage stands beside the bar, not on it: its pixels are the same whatever the bar's
// fill, and it is drawn in the table's text colour on the cell's ground.
TEST_F(StationWindowTest, ThePercentageIsDrawnBesideTheBarReadably) {
    // Sets the text and the percentage independently, so one can change while the other stays put;
    // the text "88%" need not agree with the bar.
    auto drawn = [&](int percent, const std::string& text) {
        model.rowsNow[0].percent = percent;
        model.rowsNow[0].cells[kProgress] = text;
        window->Refresh();
        const QRect cell = Table().visualItemRect(Table().item(0, kProgress));
        return Table().viewport()->grab(cell).toImage();
    };
    // Bare and empty differ only in the text, so their differing pixels belong to the glyphs.
    // Empty and full differ only in the fill, so a glyph pixel that changes between them lies
    // where the bar is drawn.
    const QImage bare = drawn(0, "");
    const QImage empty = drawn(0, "88%");
    const QImage full = drawn(100, "88%");
    ASSERT_EQ(bare.size(), full.size());
    const QColor ground = Table().palette().color(QPalette::Base);
    int textPixels = 0;
    int crossed = 0;       // text pixels that the bar's fill changes
    double strongest = 0;  // the glyphs' cores, at least, must stand out as body text does
    for (int y = 0; y < bare.height(); ++y) {
        for (int x = 0; x < bare.width(); ++x) {
            if (empty.pixel(x, y) == bare.pixel(x, y)) continue;
            ++textPixels;
            crossed += full.pixel(x, y) != empty.pixel(x, y);
            // Smoothed glyph edges blend into the ground and have little contrast, so the
            // strongest pixel is kept instead of an average or a minimum.
            strongest = std::max(strongest, Contrast(QColor(empty.pixel(x, y)), ground));
        }
    }
    // Guards the next check: if no text were drawn, zero crossed pixels would prove nothing.
    EXPECT_GT(textPixels, 0);
    EXPECT_EQ(crossed, 0);
    EXPECT_GE(strongest, 4.5);
}

TEST_F(StationWindowTest, TheWindowReadsTheModelByItselfWhileItRuns) {
    model.rowsNow[0].cells[kOutcome] = "completed";
    model.statusNow = "1 load running";
    // No Refresh() is called: qWaitFor() runs the event loop for up to a second, and the window
    // must pick up the change in that time. The status is then read without a further wait, so it
    // has to be up to date along with the cell.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Cell(Table(), 0, kOutcome) == "completed"; }, 1000));
    EXPECT_EQ(FromQt(window->StatusLine()->text()), "1 load running");
}

TEST_F(StationWindowTest, OutcomesAreColouredGreenAndRedReadablyAndNothingElseIs) {
    model.rowsNow[0].cells[kOutcome] = "completed";
    model.rowsNow[0].tone = TableTone::Completed;
    model.rowsNow[1].cells[kOutcome] = "Checksum error";
    model.rowsNow[1].tone = TableTone::Failed;
    // This row gives no tone, so its outcome must stay uncoloured although it stands in the same
    // column as the two coloured ones.
    model.rowsNow.push_back({{"COM3 ttyACM0", "", "", "", "", "writing"}, 0});
    window->Refresh();

    const QTableWidgetItem& completed = *Table().item(0, kOutcome);
    const QTableWidgetItem& failed = *Table().item(1, kOutcome);
    const QColor green = completed.background().color();
    const QColor red = failed.background().color();
    // Compares channels instead of exact shades, so the palette can be tuned as long as green and
    // red each stay the dominant channel and the text keeps its contrast.
    EXPECT_GT(green.green(), green.red());
    EXPECT_GT(green.green(), green.blue());
    EXPECT_GT(red.red(), red.green());
    EXPECT_GT(red.red(), red.blue());
    EXPECT_GE(Contrast(completed.foreground().color(), green), 4.5);
    EXPECT_GE(Contrast(failed.foreground().color(), red), 4.5);

    // The running row's outcome, and every other cell, keeps the table's own colours.
    for (int r = 0; r < Table().rowCount(); ++r) {
        for (int c = 0; c < Table().columnCount(); ++c) {
            // Leaves out just the two toned outcomes, (0, kOutcome) and (1, kOutcome); the third
            // row's outcome is still checked.
            if (c == kOutcome && r < 2) continue;
            // An invalid value means that the item sets no colour for that role, which leaves the
            // choice to the table's own style and palette.
            EXPECT_FALSE(Table().item(r, c)->data(Qt::BackgroundRole).isValid()) << r << ',' << c;
            EXPECT_FALSE(Table().item(r, c)->data(Qt::ForegroundRole).isValid()) << r << ',' << c;
        }
    }
}

// The columns are sized once, for every text the model says they may show: a long outcome that
// comes later fits the column it finds, and the window keeps its width.
TEST(StationWindowColumnsTest, AreSizedOnceForTheWidestTextsTheyMayShowAndTheWindowCentred) {
    // Made by hand rather than by the fixture, because the column texts must be in the model
    // before the window is constructed.
    ToolkitApplication toolkit{"station_window_tests", ""};
    ScriptedModel model;
    // Texts that fit the offscreen screen's width side by side.
    const std::string longOutcome = "COM Port Error - TIMED OUT";
    model.columnTextsNow = {{"COM12 ttyUSB1"},  {"rev 02"},
                            {"7 / 7 INIT.AXF"}, {"100%"},
                            {"00:99:00"},       {"Bootload Error - ABORTED", longOutcome}};
    StationWindow window("Vantrel Station", nullptr, model);
    window.Window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.Window()));
    QTableWidget& table = *window.Table();
    window.Refresh();  // once shown, the window has its frame

    const QRect frame = window.Window()->frameGeometry();
    const QRect work = window.Window()->screen()->availableGeometry();
    // The gaps on both sides may differ by one pixel, since an odd remainder cannot be halved: a
    // frame 501 wide in an area 800 wide leaves 299, split as 149 and 150.
    EXPECT_LE(std::abs((frame.left() - work.left()) - (work.right() - frame.right())), 1);
    EXPECT_LE(std::abs((frame.top() - work.top()) - (work.bottom() - frame.bottom())), 1);

    std::vector<int> widths;
    for (int c = 0; c < table.columnCount(); ++c) widths.push_back(table.columnWidth(c));
    const QFontMetrics metrics(table.font());
    for (std::size_t c = 0; c < model.columnTextsNow.size(); ++c) {
        for (const auto& text : model.columnTextsNow[c]) {
            // Strictly greater, so a column exactly as wide as its text fails: the cell needs some
            // room around the glyphs as well.
            EXPECT_GT(widths[c], metrics.horizontalAdvance(ToQt(text))) << text;
        }
    }

    // The long outcome first appears in a row only now, after the widths were noted. It was among
    // the column's possible texts from the start, so nothing should have to move.
    model.rowsNow[0].cells = {"COM12 ttyUSB1", "rev 02", "7 / 7 INIT.AXF", "100%", "", longOutcome};
    model.rowsNow[0].tone = TableTone::Failed;
    window.Refresh();
    QApplication::processEvents();
    EXPECT_EQ(window.Window()->frameGeometry().width(), frame.width());
    for (int c = 0; c < table.columnCount(); ++c) {
        EXPECT_EQ(table.columnWidth(c), widths[static_cast<std::size_t>(c)]) << c;
    }
    // With the widths unchanged, a hidden horizontal scroll bar shows that all the columns still
    // fit in the window side by side.
    EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
}

TEST_F(StationWindowTest, ClosingWhileLoadsRunAsksFirstAndNoKeepsThemRunning) {
    const auto question = CloseAnswering(QMessageBox::No);
    ASSERT_TRUE(question.has_value()) << "no question was put";
    EXPECT_EQ(question->title, "Vantrel Station");
    EXPECT_EQ(question->text, "Stop 2 loads in progress?");
    // Compared without regard to order, because the order in which a message box lists its buttons
    // is not what matters here.
    EXPECT_THAT(question->buttons,
                ::testing::UnorderedElementsAre(QMessageBox::Yes, QMessageBox::No));
    EXPECT_EQ(question->defaultButton, QMessageBox::No);
    EXPECT_TRUE(question->windowVisible);
    EXPECT_EQ(model.stops, 0);
    EXPECT_FALSE(window->Ended());
    EXPECT_TRUE(window->Window()->isVisible());

    // Escape answers No too.
    QTimer::singleShot(0, [] {
        // Captures no locals, so unlike the callback in CloseAnswering it would do no harm if it
        // fired late. The key goes to whichever modal widget is open.
        if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Escape);
    });
    Close();
    EXPECT_EQ(model.stops, 0);
    EXPECT_FALSE(window->Ended());
}

TEST_F(StationWindowTest, ClosingWhileLoadsRunStopsThemOnYesAndTheWindowEndsOnceTheyHaveEnded) {
    // Only the presence of a question matters here; its wording is checked in the test for No.
    ASSERT_TRUE(CloseAnswering(QMessageBox::Yes).has_value());
    EXPECT_EQ(model.stops, 1);
    EXPECT_TRUE(window->Window()->isVisible());
    EXPECT_FALSE(window->Ended());

    // Loads take their time to stop: the window stays, and a second close asks nothing twice.
    EXPECT_FALSE(CloseAnswering(QMessageBox::Yes).has_value());
    // The loads are still unfinished at this refresh, so it must neither end the window nor ask
    // the model to stop a second time.
    window->Refresh();
    EXPECT_EQ(model.stops, 1);
    EXPECT_TRUE(window->Window()->isVisible());
    EXPECT_FALSE(window->Ended());

    model.finishedNow = true;
    model.rowsNow[0].cells[kOutcome] = "aborted";
    // This one refresh has two duties: to show the last outcome and to end the window. The table
    // can still be read afterwards because the fixture owns the window, which is hidden and not
    // destroyed.
    window->Refresh();
    EXPECT_TRUE(window->Ended());
    EXPECT_FALSE(window->Window()->isVisible());
    EXPECT_EQ(Cell(Table(), 0, kOutcome), "aborted");
}

// A request that the process end while the question is open stops the loads without the
// operator's answer; once they have ended, the window ends and takes its box with it.
TEST_F(StationWindowTest, ARequestToEndTheProcessWhileTheQuestionIsOpenEndsWithoutTheAnswer) {
    // No is passed as the answer but should never be clicked: by the time the callback returns,
    // the box is expected to be gone. A click on No would otherwise leave the loads running.
    const auto question = CloseAnswering(QMessageBox::No, [&] {
        // raise() returns only after the signal's handler has run, so the request is already made
        // when the next refresh looks for it.
        std::raise(SIGINT);
        window->Refresh();
        EXPECT_EQ(model.stops, 1);
        model.finishedNow = true;
        window->Refresh();
    });
    ASSERT_TRUE(question.has_value());
    EXPECT_TRUE(window->Ended());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(model.stops, 1);
}

TEST_F(StationWindowTest, OnceEveryLoadHasEndedTheWindowWaitsForTheOperatorThenClosesAtOnce) {
    model.finishedNow = true;
    // Refreshed twice to show that finished loads alone do not end the window, neither when it
    // first sees them nor later.
    window->Refresh();
    window->Refresh();
    EXPECT_FALSE(window->Ended());
    EXPECT_TRUE(window->Window()->isVisible());

    // Plain Close() suffices, as no question is expected: with nothing left to stop, the close
    // takes effect at once and the model's stop count stays at 0.
    Close();
    EXPECT_TRUE(window->Ended());
    EXPECT_FALSE(window->Window()->isVisible());
    EXPECT_EQ(model.stops, 0);
}

TEST_F(StationWindowTest, ARequestToEndTheProcessStopsTheLoadsAndEndsTheWindowOnceTheyHave) {
    // No close and no question are involved here: the signal alone must stop the loads, and the
    // window must still wait until they have ended.
    std::raise(SIGINT);
    window->Refresh();
    EXPECT_EQ(model.stops, 1);
    EXPECT_FALSE(window->Ended());

    model.finishedNow = true;
    window->Refresh();
    EXPECT_TRUE(window->Ended());
}

TEST_F(StationWindowTest, ARequestToEndTheProcessAfterTheLoadsEndsTheWindowWithoutTheOperator) {
    model.finishedNow = true;
    window->Refresh();
    // The loads ended before the signal came, so there is nothing to stop and the next refresh
    // ends the window directly.
    std::raise(SIGTERM);
    window->Refresh();
    EXPECT_TRUE(window->Ended());
    EXPECT_EQ(model.stops, 0);
}

TEST_F(StationWindowTest, RunReturnsWhenTheLoadsStoppedByACloseHaveEnded) {
    model.finishedOnStop = true;
    // Queued before Run() because that call blocks until the window ends; the timer fires inside
    // its event loop. Since the model finishes as soon as it is stopped, answering Yes is enough
    // to let Run() return.
    QTimer::singleShot(0, window->Window(), [this] { CloseAnswering(QMessageBox::Yes); });
    window->Run();
    EXPECT_TRUE(window->Ended());
    EXPECT_EQ(model.stops, 1);
}

// How many rows the station has, which of them fail, and how many lines its summary has.
struct SizeCase {
    const char* name;
    int rows;
    // Zero-based row indexes in ascending order. The test takes front() as the first failed row,
    // so the list must not be empty.
    std::vector<int> failed;
    // Counts the line with the totals too, so 4 means that line and three more.
    int summaryLines;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages,
// instead of the raw bytes it shows for a type it cannot print.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

// Has no SetUp(): the window's opening height depends on its rows, so the test fills the model
// first and builds the window itself. The helpers that reach through `window` may be used only
// after that.
class StationWindowSize : public ::testing::TestWithParam<SizeCase> {
protected:
    static TableRow Row(int index) {
        const std::string port = "COM" + std::to_string(index + 1);
        return {{port + " ttyUSB" + std::to_string(index), "rev 02 / Revision02",
                 "3 / 7 BT_K6M_02.AXF", "", "0:42", "writing"},
                40};
    }

    // The rows wholly in sight in the table's viewport.
    std::vector<int> RowsInSight() const {
        // Lets pending layout and scrolling take effect first, so that the rectangles below are
        // current.
        QApplication::processEvents();
        std::vector<int> shown;
        for (int r = 0; r < table().rowCount(); ++r) {
            // contains() wants the whole rectangle, so a row cut off at an edge does not count.
            // Column 0 stands for its row, as the cells of a row share their top and height.
            if (table().viewport()->rect().contains(table().visualItemRect(table().item(r, 0)))) {
                shown.push_back(r);
            }
        }
        return shown;
    }

    std::vector<int> AllRows() const {
        std::vector<int> all(static_cast<std::size_t>(GetParam().rows));
        for (std::size_t r = 0; r < all.size(); ++r) all[r] = static_cast<int>(r);
        return all;
    }

    QTableWidget& table() const { return *window->Table(); }
    QRect Screen() const { return window->Window()->screen()->availableGeometry(); }

    ToolkitApplication toolkit{"station_window_tests", ""};
    ScriptedModel model;
    std::unique_ptr<StationWindow> window;
};

// The window opens tall enough for every row, up to the screen's height; once the loads have
// ended and the summary below the table has its lines, the first failed row is in sight.
TEST_P(StationWindowSize, EveryRowFitsUpToTheScreenAndAFailedRowIsInSightAtTheEnd) {
    const SizeCase& c = GetParam();
    model.rowsNow.clear();
    for (int r = 0; r < c.rows; ++r) model.rowsNow.push_back(Row(r));
    window = std::make_unique<StationWindow>("Vantrel Station", nullptr, model);
    window->Window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Window()));

    EXPECT_LE(window->Window()->height(), Screen().height());
    // A height strictly below the screen's is taken to mean that nothing was cut off. A window
    // exactly as tall as the screen may have hit the limit, so then only some row has to be in
    // sight.
    const bool fitsTheScreen = window->Window()->height() < Screen().height();
    if (fitsTheScreen)
        EXPECT_EQ(RowsInSight(), AllRows());
    else
        EXPECT_FALSE(RowsInSight().empty());

    // With 40 rows of which 20 fail, this gives "20 of 40 loads completed."
    std::string summary = std::to_string(c.rows - static_cast<int>(c.failed.size())) + " of " +
                          std::to_string(c.rows) + " loads completed.";
    // Starts at 1 because the totals are already the first line. The number of added lines comes
    // from the case and need not match the number of failed rows.
    for (int line = 1; line < c.summaryLines; ++line)
        summary += "\nCOM1: Bootload Erase Error - FAILED";
    for (int r : c.failed) {
        model.rowsNow[static_cast<std::size_t>(r)].cells[kOutcome] =
            "Bootload Erase Error - FAILED";
        model.rowsNow[static_cast<std::size_t>(r)].tone = TableTone::Failed;
    }
    model.statusNow = summary;
    model.finishedNow = true;
    window->Refresh();

    const std::vector<int> shown = RowsInSight();
    // The summary can push a window that first fitted up to the screen's height. Only if it is
    // still shorter must every row remain visible; otherwise just the check on the first failed
    // row applies.
    if (fitsTheScreen && window->Window()->height() < Screen().height()) {
        EXPECT_EQ(shown, AllRows()) << "the window grew for the summary";
    }
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.failed.front()), shown.end())
        << "the first failed row, " << c.failed.front() << ", is out of sight";
    EXPECT_LE(window->Window()->height(), Screen().height());
    EXPECT_EQ(FromQt(window->StatusLine()->text()), summary);
}

// The cases run from windows of a few rows to forty, with the failure at the last row, near it, or
// spread over the second half. Their names become part of the test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, StationWindowSize,
    ::testing::Values(
        SizeCase{"FourRowsTheLastFailed", 4, {3}, 4}, SizeCase{"EightRowsOneFailed", 8, {5}, 4},
        SizeCase{"FortyRowsOneFailedNearTheEnd", 40, {33}, 4},
        SizeCase{"FortyRowsTheLastFailed", 40, {39}, 4},
        // A summary of a line per failed port would fill the screen by itself.
        SizeCase{"FortyRowsHalfFailedWithALongSummary",
                 40,
                 {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39},
                 23}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole run as the station starts it: its own QApplication, given the program's name alone
// and the platform chosen for it.
TEST(RunStationWindowTest, RunsOnTheChosenPlatformUntilClosedAndFinished) {
    // No ToolkitApplication is made here: Qt allows one application object at a time, and
    // RunStationWindow() makes its own.
    ScriptedModel model;
    model.finishedOnStop = true;
    QStringList arguments;
    QString platform;
    QString closedTitle;
    // The application exists only during the run, so what the checks need is copied into locals at
    // each poll.
    model.onPoll = [&] {
        arguments = QCoreApplication::arguments();
        platform = QGuiApplication::platformName();
        // The close's question, open during a poll: answered Yes.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Yes)->click();
            // Returns at once after answering, so this poll does not go on to queue another close.
            return;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Top-level widgets can exist without being shown, so hidden ones are passed over and
            // do not overwrite the noted title.
            if (!window->isVisible()) continue;
            closedTitle = window->windowTitle();
            // As the operator's close comes: from the event loop, not from within a poll.
            QTimer::singleShot(0, window, [window] { window->close(); });
        }
    };

    RunStationWindow("vantrel-station", "minimal", "Vantrel Station", nullptr, model);

    EXPECT_EQ(arguments, QStringList{"vantrel-station"});
    EXPECT_EQ(platform, "minimal");
    EXPECT_EQ(closedTitle, "Vantrel Station");
    // Each poll that finds a visible window and no box queues a close, so several may be sent, yet
    // the loads must be stopped exactly once.
    EXPECT_EQ(model.stops, 1);
    // The application object must be gone when the call returns, not just its event loop ended.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

}  // namespace
}  // namespace vantrel::platform
