// What the station shows of its ports: the cells of a row, the terminal's table, the window's
// rows, the lines written without a terminal, and the summary at the end, as text and as JSON.
#include "station/station_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "job/load_outcome.h"
#include "job/remaining_time.h"
#include "station/station_window.h"
#include "support/fake_terminal.h"

namespace vantrel::station {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Gets the text from DescribeOutcome rather than from a copy of it, so a row here carries the
// wording the real code gives. `file` matters where the message names one, as "ALLK6M.AXF file
// does not exist in specified directory" does.
std::string Outcome(LoadPhase phase, LoadResult result, std::string_view file = {}) {
    return DescribeOutcome(phase, result, file).text;
}

// Port `com` in `state`, nothing else known yet.
StationRow Row(int com, RowState state = RowState::Waiting) {
    // The other fields keep the row's own defaults. Tests of a port that has not begun rely on
    // that: the cells come out blank and the JSON has null for device and outcome.
    StationRow row;
    row.comNumber = com;
    row.state = state;
    return row;
}

// Port `com` of a fast load, writing its second file, 45 % of 100 s at 57600 baud.
StationRow Writing(int com) {
    StationRow row = Row(com, RowState::Writing);
    // The device number is one below the port's, so Writing(3) is "COM3 ttyUSB2" and the expected
    // cells can be worked out from `com` alone.
    row.device = "ttyUSB" + std::to_string(com - 1);
    row.instrument = "rev 02";
    row.revision = "Revision02";
    row.fileIndex = 2;
    row.fileTotal = 5;
    row.fileName = "ALLK6M.AXF";
    // Size and progress are multiples of the fast speed, so whatever that constant is, the row is
    // at 45 % with 55 s left. A test that changes one of them must keep that ratio in mind.
    row.fileSize = 100 * kFastBytesPerSecond;
    row.bytesSent = 45 * kFastBytesPerSecond;
    row.fast = true;
    return row;
}

// Starts from Writing, so device, instrument and file name stay filled in. What changes is what
// the end of a load changes: the last file, 5 of 5, is sent in full, which makes the bar read 100
// %.
StationRow Completed(int com, double seconds = 60) {
    StationRow row = Writing(com);
    row.state = RowState::Completed;
    row.fileIndex = 5;
    row.bytesSent = row.fileSize;
    row.outcome = Outcome(LoadPhase::Completed, LoadResult::NoError);
    row.exitStatus = 0;
    row.seconds = seconds;
    return row;
}

// Keeps the progress that Writing set, file 2 of 5 at 45 %, because a failed port goes on showing
// how far it came. Tests of a port that failed before its first file have to clear those fields
// themselves.
StationRow Failed(int com, std::string outcome, double seconds = 12.5) {
    StationRow row = Writing(com);
    row.state = RowState::Failed;
    row.outcome = std::move(outcome);
    row.exitStatus = 255;
    row.seconds = seconds;
    return row;
}

// The fast form when `firstArgument` is given, else the plain form.
StationRequest Request(std::string firstArgument, std::vector<int> ports, std::string keyword) {
    StationRequest request;
    // Must come before the next line: `firstArgument` is moved from there, and asking it
    // afterwards whether it was empty would no longer tell the two forms apart.
    request.fast = !firstArgument.empty();
    request.firstArgument = std::move(firstArgument);
    request.comNumbers = std::move(ports);
    request.keyword = std::move(keyword);
    return request;
}

// Splits at newlines. A newline at the very end adds no empty line, so "a\nb\n" and "a\nb" both
// give two lines; an empty line in the middle is kept, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The fixed sample that most tests below vary. A change to a cell's format shows here first, with
// each column pinned to its exact text.
TEST(RowCells, AWritingRowShowsEveryColumn) {
    const auto cells = CellsOf(Writing(3));
    EXPECT_EQ(cells.port, "COM3 ttyUSB2");
    EXPECT_EQ(cells.state, "Writing");
    EXPECT_EQ(cells.instrument, "rev 02 Revision02");
    EXPECT_EQ(cells.file, "2 / 5 ALLK6M.AXF");
    EXPECT_EQ(cells.percent, 45);
    // The bar has 16 places. 45 % of 16 is 7.2, so seven are filled, and the number is padded to
    // three digits so that bars stay the same length from 0 to 100.
    EXPECT_EQ(cells.bar, "[#######.........]  45%");
    // 55 s left, raised to the next multiple of 5 above them as the window shows it.
    EXPECT_EQ(cells.remaining, "00:01:00");
    EXPECT_EQ(cells.outcome, "");
}

// What is not known yet must be blank, not "0 / 0" or an empty bar, so that a waiting port does
// not look like one that has begun a file. The percentage is a number and has no blank, so it is
// 0.
TEST(RowCells, APortBeforeItsFirstFileShowsOnlyWhatIsKnown) {
    StationRow row = Row(7, RowState::Connecting);
    const auto cells = CellsOf(row);
    EXPECT_EQ(cells.port, "COM7");
    EXPECT_EQ(cells.state, "Connecting");
    EXPECT_EQ(cells.instrument, "");
    EXPECT_EQ(cells.file, "");
    EXPECT_EQ(cells.bar, "");
    EXPECT_EQ(cells.percent, 0);
    EXPECT_EQ(cells.remaining, "");
}

// Percentages are cut, not rounded, and held at 100. A full bar therefore means that all bytes
// were sent, and a count beyond the file's size cannot make the bar longer than its brackets.
TEST(RowCells, TheBarRunsFromEmptyToFullAndNoFurther) {
    struct Case {
        std::int32_t bytesSent;
        std::int32_t fileSize;
        int percent;
        const char* bar;
    };
    // 999 of 1000 is 99.9 %, shown as 99 with 15 places filled, since 99 * 16 / 100 is 15.84. 7000
    // of 5000 would be 140 % and is held at 100. 2,000,000,000 * 100 does not fit 32 bits, so the
    // product needs a wider type.
    const Case cases[] = {
        {0, 1000, 0, "[................]   0%"},
        {999, 1000, 99, "[###############.]  99%"},
        {1000, 1000, 100, "[################] 100%"},
        {7000, 5000, 100, "[################] 100%"},
        // A file of no bytes has nothing to show done.
        {0, 0, 0, "[................]   0%"},
        // Sizes near the top of the range do not overflow on the way to a percentage.
        {2'000'000'000, 2'100'000'000, 95, "[###############.]  95%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytesSent);
        // The row must be one that is writing a file, or there would be no bar to check; then just
        // the two sizes change from case to case.
        StationRow row = Writing(1);
        row.bytesSent = c.bytesSent;
        row.fileSize = c.fileSize;
        const auto cells = CellsOf(row);
        EXPECT_EQ(cells.percent, c.percent);
        EXPECT_EQ(cells.bar, c.bar);
    }
}

// The inputs that decide the time left: form and file index choose the speed, the state decides
// whether a time is shown, and the two sizes give the bytes to go. An empty `remaining` means that
// the cell is blank.
struct RemainingCase {
    const char* name;
    bool fast;
    int fileIndex;
    RowState state;
    std::int32_t bytesSent;
    std::int32_t fileSize;
    const char* remaining;
};

// Named by its case, so that the test's name is the same in every build.
void PrintTo(const RemainingCase& c, std::ostream* out) { *out << c.name; }

// Adds nothing to the parameter. It exists so that each case is reported as a test of its own
// under its name.
class RemainingTime : public ::testing::TestWithParam<RemainingCase> {};

// The estimate is the seconds left, raised to the next multiple of 5 strictly above: 60 s shows as
// 00:01:05, 20 s as 00:00:25, and nothing left as 00:00:05. So an active file never shows zero.
TEST_P(RemainingTime, IsTheWindowsEstimateAtTheSpeedTheFileGoesAt) {
    const auto& c = GetParam();
    StationRow row = Writing(1);
    row.fast = c.fast;
    row.fileIndex = c.fileIndex;
    row.state = c.state;
    row.bytesSent = c.bytesSent;
    row.fileSize = c.fileSize;
    EXPECT_EQ(CellsOf(row).remaining, c.remaining);
}

// 61 s of a file at 19200 baud, one second of it sent: 60 s left at that speed, 20 s at 57600.
constexpr std::int32_t kSlowFile = 61 * kNormalBytesPerSecond;
// The bytes of one second at the slower speed. Taken from kSlowFile it leaves exactly 60 s of
// sending, a multiple of 5, which tests that the estimate goes above such a value and does not
// stay on it.
constexpr std::int32_t kSecond = kNormalBytesPerSecond;

// The first four cases differ in speed or state alone, the same 60 s of bytes each time. The last
// five leave the cell blank: no byte sent gives no basis for an estimate, no size gives no end to
// reach, and a port that is connecting or has ended is not sending. GoogleTest takes the case
// names as test names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    RowCells, RemainingTime,
    ::testing::Values(
        RemainingCase{"FirmwareOfTheFastForm", true, 2, RowState::Writing, kSecond, kSlowFile,
                      "00:00:25"},
        // The loader image goes at 19200 baud in both forms.
        RemainingCase{"LoaderImageOfTheFastForm", true, 1, RowState::Writing, kSecond, kSlowFile,
                      "00:01:05"},
        RemainingCase{"FirmwareOfThePlainForm", false, 2, RowState::Writing, kSecond, kSlowFile,
                      "00:01:05"},
        RemainingCase{"WhileErasing", false, 2, RowState::Erasing, kSecond, kSlowFile, "00:01:05"},
        RemainingCase{"AllSent", false, 2, RowState::Writing, kSlowFile, kSlowFile, "00:00:05"},
        RemainingCase{"NothingSentYet", true, 2, RowState::Writing, 0, kSlowFile, ""},
        RemainingCase{"NoSize", true, 2, RowState::Writing, kSecond, 0, ""},
        RemainingCase{"Connecting", true, 2, RowState::Connecting, kSecond, kSlowFile, ""},
        RemainingCase{"Completed", true, 2, RowState::Completed, kSecond, kSlowFile, ""},
        RemainingCase{"Failed", true, 2, RowState::Failed, kSecond, kSlowFile, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The message has line breaks, but a table row has one line. Each run of breaks becomes one ". ",
// so the two newlines in "Bootload Completed\n\nAll files" and the single one in the time-out
// message read alike.
TEST(RowCells, TheOutcomeIsTheSingleProgramsMessageOnOneLine) {
    struct Case {
        std::string outcome;
        const char* line;
    };
    const Case cases[] = {
        {Outcome(LoadPhase::Completed, LoadResult::NoError),
         "Bootload Completed. All files successfully sent to test-set"},
        {Outcome(LoadPhase::Connecting, LoadResult::TimedOut),
         "COM Port Error - TIMED OUT. Cannot initialise communications with test-set"},
        {Outcome(LoadPhase::Connecting, LoadResult::FileMissing),
         "Bootload File Error. Please check the file or directory. Cannot initialise "
         "communications with test-set"},
        {Outcome(LoadPhase::Writing, LoadResult::FileMissing, "ALLK6M.AXF"),
         "ALLK6M.AXF file does not exist in specified directory"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        // The row is a failed one even for the completed message: the cell follows the text it is
        // given, not the state beside it.
        StationRow row = Failed(1, c.outcome);
        EXPECT_EQ(CellsOf(row).outcome, c.line);
    }
}

// Each column is as wide as its widest cell or header plus two spaces. "COM12 ttyUSB11" has 14
// characters, so the second column begins at 16 for the header and for each port.
TEST(Table, LinesUpItsColumnsUnderTheHeader) {
    const std::vector<StationRow> rows{
        Writing(3),
        Failed(12, Outcome(LoadPhase::Connecting, LoadResult::TimedOut)),
        Row(4, RowState::Waiting),
    };
    // The failed row has no time left, yet that column keeps its width so that the outcome stays
    // under its header. The waiting row stops after its last filled cell, without trailing spaces.
    EXPECT_THAT(
        Lines(RenderTable(rows, 200)),
        ElementsAre("PORT            STATE    INSTRUMENT         FILE              PROGRESS        "
                    "         REMAINING  OUTCOME",
                    "COM3 ttyUSB2    Writing  rev 02 Revision02  2 / 5 ALLK6M.AXF  "
                    "[#######.........]  45%  00:01:00",
                    "COM12 ttyUSB11  Failed   rev 02 Revision02  2 / 5 ALLK6M.AXF  "
                    "[#######.........]  45%             "
                    "COM Port Error - TIMED OUT. Cannot initialise communications with test-set",
                    "COM4            Waiting"));
}

// A raw newline in a name would add a line to the table, and an escape sequence would act on the
// terminal. Both would upset a table that is redrawn in place and relies on its line count.
TEST(Table, KeepsEveryPortOnOneLineWhateverItsNames) {
    // An unknown model keyword is the file's name; a device link may be named anything.
    StationRow row =
        Failed(2, Outcome(LoadPhase::Writing, LoadResult::FileMissing, "A\nB\x1b[2J.AXF"));
    // The same name goes two ways. In the file cell each control character becomes "?", while in
    // the outcome the newline is taken for one of the message's own breaks and becomes ". ".
    row.fileName = "A\nB\x1b[2J.AXF";
    row.device = "t\x7fty\r";
    const auto cells = CellsOf(row);
    EXPECT_EQ(cells.port, "COM2 t?ty?");
    EXPECT_EQ(cells.file, "2 / 5 A?B?[2J.AXF");
    // The message's own lines become sentences, a name's among them.
    EXPECT_EQ(cells.outcome, "A. B?[2J.AXF file does not exist in specified directory");
    // Three lines are the header and the two ports. One more would mean that a newline from the
    // names got through.
    const std::string table = RenderTable({Writing(1), row}, 500);
    EXPECT_EQ(Lines(table).size(), 3u);
    EXPECT_EQ(table.find('\x1b'), std::string::npos);
    // The summary is written to the same terminal, so it has to clean names the same way. COM1
    // completed and so appears neither by name nor in the command to repeat.
    EXPECT_THAT(Lines(SummaryText(Request("Q", {1, 2}, "K"), {Completed(1), row})),
                ElementsAre("1 of 2 loads completed.",
                            "COM2 (t?ty?): A. B?[2J.AXF file does not exist in specified directory",
                            "To load these ports again:", "vantrel-station Q 2 K"));
}

// The parameter is the width of the terminal in columns.
class TableWidth : public ::testing::TestWithParam<std::size_t> {};

// Compares each line with the start of the same line rendered wide. Column widths must therefore
// come from the cells alone: if they shrank to suit the terminal, the prefixes would no longer
// match.
TEST_P(TableWidth, CutsEveryLineToTheTerminal) {
    const std::vector<StationRow> rows{
        Writing(1), Completed(2),
        Failed(3, Outcome(LoadPhase::Writing, LoadResult::ChecksumFailed)),
        Row(256, RowState::Waiting)};
    const auto wide = Lines(RenderTable(rows, 1000));
    const auto cut = Lines(RenderTable(rows, GetParam()));
    // Ends the test here if a row was lost or added, because the loop pairs the lines of both
    // tables by index.
    ASSERT_EQ(cut.size(), rows.size() + 1);
    for (std::size_t index = 0; index < cut.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_LE(cut[index].size(), GetParam());
        // Cut at the edge, not wrapped or squeezed: the start of the line as it is when wide.
        EXPECT_EQ(cut[index], wide[index].substr(0, GetParam()));
    }
    EXPECT_EQ(RenderTable(rows, GetParam()).find('\x1b'), std::string::npos);
}

// The widths cut in different places. With these rows 20 falls within the state ("Comple"), 40
// within the instrument, two characters before its end, and 80 right after the bar's closing
// bracket. A width of 1 leaves one letter.
INSTANTIATE_TEST_SUITE_P(Table, TableWidth, ::testing::Values(1, 20, 40, 80, 132));

// Drives a ChangeLog with times made up by the test, so waits of a minute take no time. The log
// remembers what it last wrote for each port, so the order of the updates within a test matters.
class ChangeLogTest : public ::testing::Test {
protected:
    // `after` counts from `start`, not from the previous update, and should not go backwards
    // within a test.
    std::vector<std::string> update(const std::vector<StationRow>& rows, Clock::duration after) {
        return log.update(rows, start + after);
    }

    // Each test has a new log, as GoogleTest builds the fixture anew for each. The first update of
    // a test therefore writes a line for each port it is given.
    ChangeLog log;
    // An hour past the clock's zero, so that a time point left at its default cannot be mistaken
    // for a time used in a test.
    const Clock::time_point start = Clock::time_point{} + 1h;
};

// Follows two ports step by step. A line is written when the state, the instrument or the file
// changes, at once and whatever the time since the last line; the ports that did not change stay
// silent.
TEST_F(ChangeLogTest, WritesAPortOnlyWhenSomethingChanged) {
    std::vector<StationRow> rows{Row(1), Row(2)};
    EXPECT_THAT(update(rows, 0s), ElementsAre("COM1: Waiting", "COM2: Waiting"));
    EXPECT_THAT(update(rows, 1s), IsEmpty());
    EXPECT_THAT(update(rows, 60s), IsEmpty());

    // Only this row changes, so COM1 must not be repeated along with it.
    rows[1].state = RowState::Connecting;
    EXPECT_THAT(update(rows, 61s), ElementsAre("COM2: Connecting"));

    // The state is the same as before. What the instrument answered is enough for a new line.
    rows[1].instrument = "rev 03";
    rows[1].revision = "Revision03";
    EXPECT_THAT(update(rows, 62s), ElementsAre("COM2: Connecting  rev 03 Revision03"));

    // No byte of the file is sent yet, so the bar is empty and the line ends there: without a byte
    // sent there is no time left to show.
    rows[1].state = RowState::Writing;
    rows[1].fileIndex = 1;
    rows[1].fileTotal = 4;
    rows[1].fileName = "LOADER.AXF";
    rows[1].fileSize = 4000;
    EXPECT_THAT(
        update(rows, 63s),
        ElementsAre("COM2: Writing  rev 03 Revision03  1 / 4 LOADER.AXF  [................]   0%"));

    // Same moment and same percentage as the update before. The new file alone brings the line,
    // without waiting for a tenth or for five seconds.
    rows[1].fileIndex = 2;
    rows[1].fileName = "ALLK6M.AXF";
    EXPECT_THAT(
        update(rows, 63s),
        ElementsAre("COM2: Writing  rev 03 Revision03  2 / 4 ALLK6M.AXF  [................]   0%"));

    rows[0] = Failed(1, Outcome(LoadPhase::Connecting, LoadResult::TimedOut));
    // Failed fills in an instrument and a file. They are cleared here, with the index below, to
    // give a port that failed while connecting, whose line goes straight from the state to the
    // message.
    rows[0].instrument = rows[0].revision = rows[0].fileName = "";
    rows[0].fileIndex = 0;
    EXPECT_THAT(
        update(rows, 64s),
        ElementsAre("COM1: Failed  COM Port Error - TIMED OUT. Cannot initialise communications "
                    "with test-set"));
    // A port that has ended is written once. Time passing does not bring its line back, here 26 s
    // later.
    EXPECT_THAT(update(rows, 90s), IsEmpty());
}

// Each step is at the same second, one second after the first line, so the rule of five seconds
// cannot bring a line and the tenths are tested alone.
TEST_F(ChangeLogTest, WritesProgressAtEachTenthOfTheFile) {
    StationRow row = Writing(5);
    row.fileSize = 10000;
    row.bytesSent = 0;
    // This first line, at 0 %, is the mark from which the tenths below are counted. Without it the
    // first step would be written as a new port.
    ASSERT_THAT(update({row}, 0s), ::testing::SizeIs(1));
    struct Step {
        std::int32_t bytesSent;
        bool written;
    };
    // A tenth is 1000 bytes. 999 is still in the first one, 1000 begins the next. From 2500 to
    // 3999 the count enters the fourth tenth, so it is written even though it is no round number;
    // the same count again is not. The jump to 10000 passes several tenths and gives one line.
    const Step steps[] = {{999, false},  {1000, true}, {1999, false}, {2000, true},
                          {2500, false}, {3999, true}, {3999, false}, {10000, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.bytesSent);
        row.bytesSent = step.bytesSent;
        EXPECT_EQ(update({row}, 1s).size(), step.written ? 1u : 0u);
    }
}

// A tenth of this file is 100,000 bytes and the test sends 300 at most, so no tenth is ever
// reached and the lines come from the time alone.
TEST_F(ChangeLogTest, WritesProgressAfterFiveSecondsOfMovement) {
    StationRow row = Writing(5);
    row.fileSize = 1'000'000;
    row.bytesSent = 0;
    ASSERT_THAT(update({row}, 0s), ::testing::SizeIs(1));
    row.bytesSent = 100;
    // One millisecond short of five seconds after the first line: the movement is held back, not
    // lost, and the next update writes it.
    EXPECT_THAT(update({row}, 4999ms), IsEmpty());
    EXPECT_THAT(update({row}, 5s), ElementsAre(::testing::StartsWith("COM5: Writing")));
    // No movement: nothing, however long it lasts.
    EXPECT_THAT(update({row}, 60s), IsEmpty());
    row.bytesSent = 200;
    // The last line was at 5 s, so the five seconds have long passed and the first movement after
    // the pause is written at once.
    EXPECT_THAT(update({row}, 61s), ::testing::SizeIs(1));
    // The five seconds count from the port's own last line.
    row.bytesSent = 300;
    // Four seconds after the line at 61 s. The bytes that moved are still unwritten at the next
    // update, one second later, and are written then.
    EXPECT_THAT(update({row}, 65s), IsEmpty());
    EXPECT_THAT(update({row}, 66s), ::testing::SizeIs(1));
}

// Both ports start at 45 %. COM1 moves to 55 % and crosses a tenth, COM2 moves by a byte. If the
// two shared one mark or one time, the line of one would bring or hold back that of the other.
TEST_F(ChangeLogTest, KeepsEachPortsProgressApart) {
    std::vector<StationRow> rows{Writing(1), Writing(2)};
    ASSERT_THAT(update(rows, 0s), ::testing::SizeIs(2));
    rows[0].bytesSent += rows[0].fileSize / 10;
    rows[1].bytesSent += 1;
    EXPECT_THAT(update(rows, 1s), ElementsAre(::testing::StartsWith("COM1: ")));
    EXPECT_THAT(update(rows, 2s), IsEmpty());
    rows[1].bytesSent += 1;
    // Five seconds have passed since COM2's line at 0 s. COM1, written at 1 s, has not moved since
    // and stays out.
    EXPECT_THAT(update(rows, 5s), ElementsAre(::testing::StartsWith("COM2: ")));
}

// With nothing to repeat, the summary is the count alone: no port lines and no command.
TEST(Summary, AllCompletedEndsWithTheCount) {
    const auto request = Request("Q2", {1, 2, 3, 4}, "ALLK6M");
    EXPECT_EQ(SummaryText(request, {Completed(1), Completed(2), Completed(3), Completed(4)}),
              "4 of 4 loads completed.\n");
    // The request still names four ports. The total is that of the rows given, and a single one
    // takes the singular "load".
    EXPECT_EQ(SummaryText(request, {Completed(1)}), "1 of 1 load completed.\n");
}

// The port lines keep the order of the rows, here 7, 5, 6, while the command sorts them and writes
// 5-7.
TEST(Summary, NamesEachPortThatDidNotCompleteAndHowToLoadThemAgain) {
    // --json is not given again: the next run has a summary of its own.
    auto request = Request("Q2", {7, 1, 2, 5, 6}, "ALLK6M");
    // Set so that the test would see the option if it were copied into the command.
    request.jsonFile = "run.json";
    StationRow lost = Failed(7, Outcome(LoadPhase::Writing, LoadResult::Aborted));
    lost.device = "pts/4";
    StationRow unnamed = Failed(5, Outcome(LoadPhase::Erasing, LoadResult::TimedOut));
    unnamed.device = "";
    // A load that never ended, as after an interruption before it began.
    const StationRow waiting = Row(6);
    // A device is given in parentheses where one is known. COM6 has no outcome to give, so its
    // state stands in for it, and it is loaded again like the two that failed.
    EXPECT_EQ(SummaryText(request, {lost, Completed(1), Completed(2), unnamed, waiting}),
              "2 of 5 loads completed.\n"
              "COM7 (pts/4): Bootload Error - ABORTED\n"
              "COM5: Bootload Erase Error - TIMED OUT\n"
              "COM6: Waiting\n"
              "To load these ports again:\n"
              "vantrel-station Q2 5-7 ALLK6M\n");
}

// The list is sorted before it is compressed, so the order in which the operator named the ports
// does not matter. Two neighbours already make a range, as 1-2; a lone port stays a number.
TEST(Summary, CompressesTheFailedPortsIntoRanges) {
    struct Case {
        std::vector<int> failed;
        const char* list;
    };
    const Case cases[] = {
        {{2}, "2"},
        {{1, 2}, "1-2"},
        {{7, 5, 6, 2}, "2,5-7"},
        {{1, 3, 5}, "1,3,5"},
        {{256, 1, 255}, "1,255-256"},
        {{4, 3, 2, 1, 9, 10, 12}, "1-4,9-10,12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        auto request = Request("", {}, "ALLK4");
        // COM100 completed and must be missing from each expected list, which shows that the list
        // is made of the ports that did not complete.
        std::vector<StationRow> rows{Completed(100)};
        for (int com : c.failed) {
            request.comNumbers.push_back(com);
            rows.push_back(Failed(com, "x"));
        }
        EXPECT_EQ(Lines(SummaryText(request, rows)).back(),
                  "vantrel-station " + std::string(c.list) + " ALLK4");
    }
}

#ifndef _WIN32
// What an operator's shell makes of a command line: its words, one a line. (Windows has no
// POSIX shell to ask.)
std::vector<std::string> ShellWords(const std::string& commandLine) {
    // Drops the program's name, up to the first space, and gives the rest to printf, which repeats
    // its format for each argument. The shell removes the quotes, so what is printed is the
    // arguments as a program would get them.
    const std::string script = "printf '%s\\n' " + commandLine.substr(commandLine.find(' ') + 1);
    // popen runs the system's sh, which need not know the $'...' form, so the script is passed to
    // bash as one quoted word. A single quote cannot stand within single quotes: it is written as
    // '\'' , which closes them, adds a quote and opens them again.
    std::string quoted = "'";
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string command = "bash -c " + quoted + "'";
    FILE* shell = ::popen(command.c_str(), "r");
    // One word that no case expects, so that a missing shell fails the comparison and does not
    // pass for empty output.
    if (shell == nullptr) return {"no shell"};
    std::string output;
    char buffer[256];
    // Reads until fread gives nothing more, since the output may come in several pieces. `got` is
    // the length of each, as the buffer has no terminating zero.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, shell)) > 0;)
        output.append(buffer, got);
    ::pclose(shell);
    // An argument with a newline in it comes back as two lines. The caller splits the expected
    // arguments the same way, so both sides still agree.
    return Lines(output);
}
#endif

// An operator copies this line into a shell, so it must give the same arguments back. A word of
// plain characters stays bare, one with blanks or shell characters is put in single quotes, and
// one with control characters takes the $'...' form. An empty word needs '' or it would vanish.
TEST(Summary, QuotesEveryArgumentThatAShellWouldChange) {
    struct Case {
        std::string firstArgument;
        std::string keyword;
        const char* commandLine;
    };
    // Within $'...' a backslash is doubled, a single quote gets a backslash, and a control
    // character becomes three octal digits: newline \012, carriage return \015, escape \033,
    // delete \177. Each word is treated by itself, so a quoted first argument leaves the port
    // number bare.
    const Case cases[] = {
        {"Q3", "ALLK6M", "vantrel-station Q3 2 ALLK6M"},
        {"q", "ALL K6", "vantrel-station q 2 'ALL K6'"},
        {"Q2", "it's", "vantrel-station Q2 2 'it'\\''s'"},
        {"Q2", "", "vantrel-station Q2 2 ''"},
        {"Q$HOME", "K;rm -rf x", "vantrel-station 'Q$HOME' 2 'K;rm -rf x'"},
        {"Q2", "*.AXF", "vantrel-station Q2 2 '*.AXF'"},
        {"Q2", "K6-M_2.1,x/y:z=w+v@u%t", "vantrel-station Q2 2 K6-M_2.1,x/y:z=w+v@u%t"},
        // Control characters never reach the terminal raw: an escape sequence would act on it,
        // a carriage return hide what came before it. The shell still reads the word back.
        {"Q2", "a\"b\\c`d`\n!", "vantrel-station Q2 2 $'a\"b\\\\c`d`\\012!'"},
        {"Q2", "K\x1b]0;owned\x07\x1b[2J", "vantrel-station Q2 2 $'K\\033]0;owned\\007\\033[2J'"},
        {"Q2", "rm -rf x\rALLK6M", "vantrel-station Q2 2 $'rm -rf x\\015ALLK6M'"},
        {"Q\x7f", "it's\x01", "vantrel-station $'Q\\177' 2 $'it\\'s\\001'"},
        // An escape followed by digits stays three digits long.
        {"Q2",
         "\x1b"
         "123",
         "vantrel-station Q2 2 $'\\033123'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        const auto request = Request(c.firstArgument, {2}, c.keyword);
        const std::string summary = SummaryText(request, {Failed(2, "x")});
        // The outcome is just "x", so the first place where the program's name appears is the
        // command. The text taken runs to the end of the summary, with its newline.
        const std::string commandLine = summary.substr(summary.find("vantrel-station"));
        EXPECT_EQ(commandLine, std::string(c.commandLine) + "\n");
        // Looks through the whole summary, not just the command, for control characters other than
        // the newlines that end its lines.
        EXPECT_EQ(std::count_if(summary.begin(), summary.end(),
                                [](char k) {
                                    // The cast matters where char is signed: a byte above 0x7F
                                    // would be negative and count as below 0x20.
                                    return (static_cast<unsigned char>(k) < 0x20 && k != '\n') ||
                                           k == 0x7F;
                                }),
                  0);
#ifndef _WIN32
        // The shell hands the station back exactly the arguments it was given.
        EXPECT_EQ(ShellWords(commandLine.substr(0, commandLine.size() - 1)),
                  Lines(c.firstArgument + "\n2\n" + c.keyword + "\n"));
#endif
    }
}

// The plain form has no such argument, so it is left out altogether. An empty keyword differs: it
// is still an argument and is written as ''.
TEST(Summary, ThePlainFormHasNoFirstArgument) {
    const auto request = Request("", {3}, "ALLK4");
    EXPECT_EQ(Lines(SummaryText(request, {Failed(3, "x")})).back(), "vantrel-station 3 ALLK4");
}

// Reads the text back through a JSON parser, so the test depends on names and values and not on
// order or spacing. The three ports are one that completed, one that failed and one that never
// ended.
TEST(SummaryJson, ReadsBackAsEachPortsOutcome) {
    const auto request = Request("Q2", {1, 2, 3}, "ALLK6M");
    // A third of a second has no end in decimals. The file gives durations to three places, so
    // 10.3333... is expected as 10.333 below.
    StationRow failed =
        Failed(2, Outcome(LoadPhase::Connecting, LoadResult::TimedOut), 10.0 + 1.0 / 3);
    failed.device = "pts/4";
    StationRow waiting = Row(3);
    const Json summary = Json::parse(SummaryJson(request, {Completed(1, 95.25), failed, waiting}));

    EXPECT_EQ(summary["form"], "fast");
    EXPECT_EQ(summary["revision_argument"], "Q2");
    EXPECT_EQ(summary["keyword"], "ALLK6M");
    EXPECT_EQ(summary["loads"], 3);
    EXPECT_EQ(summary["completed"], 1);
    // One load that did not complete is enough for the whole run to have the failure status.
    EXPECT_EQ(summary["exit_status"], 255);
    ASSERT_EQ(summary["ports"].size(), 3u);

    const Json& first = summary["ports"][0];
    EXPECT_EQ(first["com_number"], 1);
    EXPECT_EQ(first["device"], "ttyUSB0");
    EXPECT_EQ(first["completed"], true);
    // The outcome keeps its line breaks here, unlike in the table, so a program that reads the
    // file gets the message as it was.
    EXPECT_EQ(first["outcome"], "Bootload Completed\n\nAll files successfully sent to test-set");
    EXPECT_EQ(first["exit_status"], 0);
    EXPECT_EQ(first["duration"], 95.25);

    const Json& second = summary["ports"][1];
    EXPECT_EQ(second["com_number"], 2);
    EXPECT_EQ(second["device"], "pts/4");
    EXPECT_EQ(second["completed"], false);
    EXPECT_EQ(second["outcome"],
              "COM Port Error - TIMED OUT\nCannot initialise communications with test-set");
    EXPECT_EQ(second["exit_status"], 255);
    EXPECT_EQ(second["duration"], 10.333);

    // A load that never ended did not complete, whatever its row's defaults say; its status is
    // the single program's for a failure, as its caller sees it.
    const Json& third = summary["ports"][2];
    // What is not known is null and not an empty string, so a reader can tell a missing device or
    // outcome from an empty one.
    EXPECT_EQ(third["device"], nullptr);
    EXPECT_EQ(third["completed"], false);
    EXPECT_EQ(third["outcome"], nullptr);
#ifdef _WIN32
    // A Windows process can return -1 as it is. A POSIX exit status keeps eight bits, which makes
    // the same value 255.
    EXPECT_EQ(third["exit_status"], -1);
#else
    EXPECT_EQ(third["exit_status"], 255);
#endif
}

// In the plain form the revision argument is null, and with each load completed the status is 0.
TEST(SummaryJson, EveryLoadCompletedIsStatusZero) {
    const auto request = Request("", {1, 2}, "ALLK4");
    const Json summary = Json::parse(SummaryJson(request, {Completed(1), Completed(2)}));
    EXPECT_EQ(summary["form"], "plain");
    EXPECT_EQ(summary["revision_argument"], nullptr);
    EXPECT_EQ(summary["completed"], 2);
    EXPECT_EQ(summary["exit_status"], 0);
}

// Device and file names may hold bytes that are not UTF-8, and the JSON library by default throws
// when it writes such a string. Each bad byte is replaced by U+FFFD, the bytes EF BF BD, so one
// odd name does not cost the run its summary.
TEST(SummaryJson, ANameThatIsNotUtf8StillGivesJson) {
    const auto request = Request("", {1}, "ALLK4");
    StationRow row = Failed(1, Outcome(LoadPhase::Writing, LoadResult::FileMissing, "BAD\xff.AXF"));
    row.device = "tty\xfe";
    const Json summary = Json::parse(SummaryJson(request, {row}));
    EXPECT_EQ(summary["ports"][0]["device"], "tty\xef\xbf\xbd");
    EXPECT_EQ(summary["ports"][0]["outcome"],
              "BAD\xef\xbf\xbd.AXF file does not exist in specified directory");
}

// When the header and the ports need more lines than the terminal has, completed ports go first
// into one count line, then the ports past the room left into another. Ports that fit are not
// folded, even when completed.
TEST(Table, FoldsPortsIntoCountLinesWhenTheyDoNotFitTheTerminal) {
    struct Case {
        const char* name;
        std::vector<StationRow> rows;
        // The height given to RenderTable, with the header and the count lines included.
        std::size_t lines;
        std::vector<std::string> ports;  // each line's first word, the header's "PORT" first
        const char* folded;              // the last lines, after the ports, one a line
    };
    const StationRow waiting = Row(0, RowState::Waiting);
    // Takes the row by value, so one sample can stand for ports of different numbers.
    auto at = [](StationRow row, int com) {
        row.comNumber = com;
        return row;
    };
    // In the second case six lines are needed and five are there; folding the three completed
    // ports leaves the header, two ports and one count, which fits. In the fourth case that is not
    // enough: with two count lines and the header, four lines leave room for one port.
    const Case cases[] = {
        {"EveryRowFits",
         {Writing(1), Completed(2), Writing(3)},
         4,
         {"PORT", "COM1", "COM2", "COM3"},
         ""},
        {"CompletedRowsFold",
         {Completed(1), Writing(2), Completed(3), Failed(4, "x"), Completed(5)},
         5,
         {"PORT", "COM2", "COM4"},
         "3 completed: COM1,3,5\n"},
        {"RowsPastTheRoomFold",
         {Writing(1), Writing(2), at(waiting, 3), Writing(4), Writing(5), Writing(6)},
         4,
         {"PORT", "COM1", "COM2"},
         "+4 more: COM3-6\n"},
        {"BothFold",
         {Completed(1), Completed(2), Writing(3), Writing(4), Writing(5)},
         4,
         {"PORT", "COM3"},
         "2 completed: COM1-2\n+2 more: COM4-5\n"},
        // A terminal too small for anything else still gets the header and the count lines.
        {"FewerLinesThanThree",
         {Completed(1), Writing(2), Writing(3)},
         1,
         {"PORT"},
         "1 completed: COM1\n+2 more: COM2-3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string table = RenderTable(c.rows, 200, c.lines);
        const auto lines = Lines(table);
        // Three is the least the table can come down to: the header and the two count lines.
        EXPECT_LE(lines.size(), std::max<std::size_t>(c.lines, 3));
        std::vector<std::string> ports;
        // Stops at the shorter of the two lists, so a table with too few lines fails the
        // comparison below and is not read past its end.
        for (std::size_t index = 0; index < c.ports.size() && index < lines.size(); ++index) {
            ports.push_back(lines[index].substr(0, lines[index].find(' ')));
        }
        EXPECT_EQ(ports, c.ports);
        // Compares the end of the table with the count lines. Where none are expected the text
        // compared is empty.
        EXPECT_EQ(table.substr(table.size() - std::string(c.folded).size()), c.folded) << table;
    }
    // Without a height every port has its line.
    EXPECT_EQ(Lines(RenderTable({Completed(1), Completed(2), Writing(3)}, 200)).size(), 4u);
}

// A message is shown among those of other ports, so it has to begin with its own. The program's
// name in front is removed, and the port is put there unless the message already names it.
TEST(MessageLines, BeginWithThePortAndNotWithTheProgram) {
    struct Case {
        const char* written;
        const char* shown;
    };
    // The port is compared with its colon: "COM30: " begins with "COM3" but is another port and
    // stays as part of the text. A program's name is removed at the very start alone, so "not
    // vantrel: " remains. Control characters become "?" here as in the table.
    const Case cases[] = {
        {"vantrel-station: COM3: no such device (/x/com3)", "COM3: no such device (/x/com3)"},
        {"vantrel-bootloader: load record not written: loads.jsonl: Not a directory",
         "COM3: load record not written: loads.jsonl: Not a directory"},
        {"COM3: cannot open", "COM3: cannot open"},
        {"plain words", "COM3: plain words"},
        // Another port's name is not this one's.
        {"vantrel-station: COM30: busy", "COM3: COM30: busy"},
        {"not vantrel: a program", "COM3: not vantrel: a program"},
        {"vantrel-station: COM3: \x1b[2Jcleared\r", "COM3: ?[2Jcleared?"},
        {"", "COM3: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(MessageLine(Row(3), c.written), c.shown);
    }
}

// The terminal of a station whose twelve ports fill a pane of ten lines: the table is redrawn
// five times a second while the loads' messages come in.
TEST(TerminalTableTest, KeepsEveryMessageAboveATableThatNeverScrolls) {
    // Twelve ports and a header need 13 lines and the pane has 10, so the table must fold from the
    // first drawing on.
    constexpr std::size_t kLines = 10;
    constexpr std::size_t kColumns = 80;
    test::FakeTerminal terminal(kLines, kColumns);
    // The shell's line stands above the table before the first drawing, as in a real terminal, so
    // the table does not begin on an empty screen.
    terminal.write("$ vantrel-station Q2 1-12 ALLK6M\n");
    // The table and the feed live through all steps: each depends on what it did in earlier calls,
    // the table to draw over its last output and the feed to give each message once.
    TerminalTable table;
    MessageFeed feed;
    std::vector<StationRow> rows;
    for (int com = 1; com <= 12; ++com) rows.push_back(Writing(com));
    const std::vector<std::string> messages{
        "COM3: no such device (/x/com3)",
        "COM1: load record not written: loads.jsonl: Not a directory",
        "COM12: load record not written: loads.jsonl: Not a directory"};
    std::size_t expectedScrolled = 1;  // the command line
    for (int step = 0; step < 40; ++step) {
        // Adds 2 % a step. From 45 % a row passes its file's size at the 28th step, so the drawing
        // also meets counts beyond 100 % before the rows complete.
        for (auto& row : rows) row.bytesSent += row.fileSize / 50;
        // The message stays in the row for all later steps, as it does in a real load. The feed
        // has to know that it gave it already.
        if (step == 3) {
            rows[2] = Failed(3, Outcome(LoadPhase::Connecting, LoadResult::Failed));
            rows[2].messages.push_back("vantrel-station: COM3: no such device (/x/com3)");
        }
        // The first and the last port complete with a record that was not written, both in one
        // step, so two messages arrive above one redrawing.
        if (step == 20) {
            for (int index : {0, 11}) {
                rows[index] = Completed(index + 1);
                rows[index].recordFailure =
                    "vantrel-bootloader: load record not written: loads.jsonl: Not a directory";
            }
        }
        // Leaves out index 2, the failed port, and 0 and 11, which completed earlier: setting
        // those again would wipe their record messages. Afterwards 11 ports are completed and one
        // has failed.
        if (step == 30) {
            for (int index : {1, 3, 4, 5, 6, 7, 8, 9, 10}) rows[index] = Completed(index + 1);
        }
        const auto lines = feed.update(rows);
        // The new messages go in with the redrawing, so they are written where the old table stood
        // and the table follows below them. The width is one column short of the terminal's,
        // because a character in the last column can make a terminal wrap and put the line count
        // out.
        terminal.write(table.redraw(lines, rows, kColumns - 1, kLines));
        SCOPED_TRACE(step);
        // Only the lines that stay scroll: the command line and the messages, never the table.
        ASSERT_LE(terminal.scrolledOff().size(), expectedScrolled + messages.size())
            << ::testing::PrintToString(terminal.everything());
        // What the first drawing pushed off the screen is the starting point. From then on nothing
        // but the three messages may add to it.
        if (step == 0) expectedScrolled = terminal.scrolledOff().size();
    }
    const auto everything = terminal.everything();
    for (const auto& message : messages) {
        // Exactly once: none lost under a redrawn table, and none repeated although the rows keep
        // them for many steps.
        EXPECT_EQ(std::count(everything.begin(), everything.end(), message), 1) << message;
    }
    for (const auto& line : terminal.scrolledOff()) {
        // None of the messages nor the command line contains this word, so a match can only be a
        // port's row.
        EXPECT_EQ(line.find("Writing"), std::string::npos) << "a table line scrolled off: " << line;
    }
    // The last table is whole on the screen: the failed port and the count of the rest.
    const auto screen = terminal.screen();
    // The failed port keeps a row of its own, where the operator can see it, while the completed
    // ones share a line.
    EXPECT_THAT(screen, ::testing::Contains(::testing::StartsWith("COM3 ttyUSB2  Failed")));
    EXPECT_THAT(screen, ::testing::Contains(::testing::StartsWith("11 completed: COM1-2,4-12")));
}

// A record that could not be written is reported, but the instrument was loaded all the same: the
// count is full, the status is 0 and there is no command to load again.
TEST(Summary, SaysWhichRecordsWereNotWrittenWithoutFailingTheLoads) {
    const auto request = Request("Q2", {1, 2, 3}, "ALLK6M");
    std::vector<StationRow> rows{Completed(1), Completed(2), Completed(3)};
    for (int index : {0, 2}) {
        rows[index].recordFailure =
            "vantrel-bootloader: load record not written: loads.jsonl: Not a directory";
    }
    EXPECT_EQ(SummaryText(request, rows),
              "3 of 3 loads completed.\n"
              "WARNING: 2 of 3 load records were not written (the loads themselves are as above):\n"
              "  COM1: load record not written: loads.jsonl: Not a directory\n"
              "  COM3: load record not written: loads.jsonl: Not a directory\n");
    EXPECT_EQ(StationExitStatus(rows), 0);
    const Json summary = Json::parse(SummaryJson(request, rows));
    EXPECT_EQ(summary["exit_status"], 0);
    EXPECT_EQ(summary["records_not_written"], 2);
    // The JSON keeps the line as it was written, with the program's name. The text summary above
    // removes it and puts the port in front.
    EXPECT_EQ(summary["ports"][0]["record_error"],
              "vantrel-bootloader: load record not written: loads.jsonl: Not a directory");
    EXPECT_EQ(summary["ports"][1]["record_error"], nullptr);
}

// A general outcome does not say why a port would not open, so the reason follows it on an
// indented line. Here the reason and the message say the same, and the text gives it once.
TEST(Summary, GivesTheLinesOfAPortThatDidNotOpen) {
    const auto request = Request("Q2", {1, 2}, "ALLK6M");
    StationRow refused = Failed(2, Outcome(LoadPhase::Connecting, LoadResult::Failed));
    refused.device = "";
    refused.portReason = "COM2: no such device (/x/com2). Present: COM1";
    refused.messages = {"vantrel-station: COM2: no such device (/x/com2). Present: COM1"};
    const std::vector<StationRow> rows{Completed(1), refused};
    // The outcome is taken from the row's cells, so this test checks where the line stands and not
    // the wording of the message.
    EXPECT_THAT(Lines(SummaryText(request, rows)),
                ElementsAre("1 of 2 loads completed.", "COM2: " + CellsOf(refused).outcome,
                            "  COM2: no such device (/x/com2). Present: COM1",
                            "To load these ports again:", "vantrel-station Q2 2 ALLK6M"));
    // A copy and not a reference: the parsed document is a temporary and is gone at the end of the
    // statement.
    const Json port = Json::parse(SummaryJson(request, rows))["ports"][1];
    EXPECT_EQ(port["reason"], "COM2: no such device (/x/com2). Present: COM1");
    EXPECT_EQ(port["messages"],
              Json::array({"vantrel-station: COM2: no such device (/x/com2). Present: COM1"}));
    // A port that opened has no reason, which is null and not an empty string.
    EXPECT_EQ(Json::parse(SummaryJson(request, rows))["ports"][0]["reason"], nullptr);
}

// Checks the run's cause and the row's apart. The cause passed to the summary gives the sentence
// about the run; the one in a row decides whether that load was stopped or had failed by itself.
TEST(Summary, SaysWhatInterruptedTheRunAndWhichLoadsItStopped) {
    struct Case {
        const char* cause;
        const char* line;
    };
    // Each cause is named as the operator would know it, with the system's name in parentheses
    // where the two differ. A name with no such wording, as SIGTERM, stands by itself.
    const Case cases[] = {
        {"SIGINT",
         "The run was interrupted by Ctrl-C (SIGINT): the loads still running were stopped."},
        {"SIGTERM", "The run was interrupted by SIGTERM: the loads still running were stopped."},
        {"SIGHUP", "The run was interrupted by SIGHUP: the loads still running were stopped."},
        {"window",
         "The run was interrupted by closing the window: the loads still running were stopped."},
        {"CTRL_C_EVENT",
         "The run was interrupted by Ctrl-C (CTRL_C_EVENT): the loads still running were "
         "stopped."},
        {"CTRL_BREAK_EVENT",
         "The run was interrupted by Ctrl-Break (CTRL_BREAK_EVENT): the loads still running were "
         "stopped."},
        {"CTRL_CLOSE_EVENT",
         "The run was interrupted by closing the console (CTRL_CLOSE_EVENT): the loads still "
         "running were stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        const auto request = Request("Q2", {1, 2, 3}, "ALLK6M");
        StationRow stopped = Failed(2, Outcome(LoadPhase::Writing, LoadResult::Aborted));
        stopped.device = "pts/4";
        stopped.interrupted = c.cause;
        // A load that had failed on its own before the stop is a failure still.
        StationRow failed = Failed(3, Outcome(LoadPhase::Connecting, LoadResult::TimedOut));
        failed.device = "pts/5";
        const std::vector<StationRow> rows{Completed(1), stopped, failed};
        // The stopped load gets "interrupted: " before its outcome, the failed one does not. Both
        // are in the command, since neither instrument has its load.
        EXPECT_THAT(Lines(SummaryText(request, rows, c.cause)),
                    ElementsAre("1 of 3 loads completed.", c.line,
                                "COM2 (pts/4): interrupted: Bootload Error - ABORTED",
                                "COM3 (pts/5): " + CellsOf(failed).outcome,
                                "To load these ports again:", "vantrel-station Q2 2-3 ALLK6M"));
        // The row's state is still Failed. The cell says "Interrupted" because the row holds a
        // cause.
        EXPECT_EQ(CellsOf(stopped).state, "Interrupted");
        EXPECT_EQ(CellsOf(failed).state, "Failed");
        const Json summary = Json::parse(SummaryJson(request, rows, c.cause));
        EXPECT_EQ(summary["interrupted"], c.cause);
        EXPECT_EQ(summary["ports"][0]["interrupted"], nullptr);
        EXPECT_EQ(summary["ports"][1]["interrupted"], c.cause);
        EXPECT_EQ(summary["ports"][2]["interrupted"], nullptr);
    }
    // A run nothing stopped says nothing of it.
    const Json summary = Json::parse(SummaryJson(Request("", {1}, "ALLK4"), {Completed(1)}));
    // Called without a cause, the run gives null here, while the count of records is a number and
    // so 0.
    EXPECT_EQ(summary["interrupted"], nullptr);
    EXPECT_EQ(summary["records_not_written"], 0);
}

// A port's row in the window: the table's cells, the progress as a percentage on the bar, and
// the outcome coloured only when the instrument's load completed or failed on its own.
struct WindowRowCase {
    const char* what;
    // The input. The three fields after it are what the window must make of it.
    StationRow row;
    // Text of the progress cell, blank for a port that has no file yet; `percent` is then 0, the
    // length of the bar behind it.
    std::string progress;
    int percent;
    dialog::TableTone tone;
};

// Lets GoogleTest print a case by its name. Without it a failure would show the bytes of the
// structure.
void PrintTo(const WindowRowCase& c, std::ostream* out) { *out << c.what; }

class StationWindowRowTest : public ::testing::TestWithParam<WindowRowCase> {};

// The cells are compared with those of the table, so the window and the terminal cannot come to
// say different things. Progress is the exception: the window draws the bar itself and needs the
// number alone.
TEST_P(StationWindowRowTest, ShowsTheTablesCellsWithTheProgressAsAPercentage) {
    const WindowRowCase& c = GetParam();
    const dialog::TableRow shown = StationWindowRowOf(c.row);
    const RowCells cells = CellsOf(c.row);
    EXPECT_THAT(shown.cells, ElementsAre(cells.port, cells.state, cells.instrument, cells.file,
                                         c.progress, cells.remaining, cells.outcome))
        << c.what;
    EXPECT_EQ(shown.percent, c.percent) << c.what;
    EXPECT_EQ(shown.tone, c.tone) << c.what;
    // Ends the test before the next line would read past the headers. The constant and the list of
    // headers have to be changed together.
    ASSERT_LT(kStationWindowProgressColumn, static_cast<int>(StationWindowHeaders().size()));
    EXPECT_EQ(StationWindowHeaders()[kStationWindowProgressColumn], "Progress");
}

// A failed row in all but the cause. That one field takes the failure colour away and turns the
// state into "Interrupted".
StationRow InterruptedRow() {
    StationRow row = Failed(3, "stopped");
    row.interrupted = "SIGINT";
    return row;
}

// The last two rows both have the state Failed and the same progress, and differ in tone because
// of the cause in the second.
INSTANTIATE_TEST_SUITE_P(
    Rows, StationWindowRowTest,
    ::testing::Values(
        WindowRowCase{"waiting", Row(1), "", 0, dialog::TableTone::Plain},
        WindowRowCase{"writing", Writing(2), "45%", 45, dialog::TableTone::Plain},
        WindowRowCase{"completed", Completed(3), "100%", 100, dialog::TableTone::Completed},
        WindowRowCase{"failed", Failed(4, "no answer"), "45%", 45, dialog::TableTone::Failed},
        WindowRowCase{"interrupted", InterruptedRow(), "45%", 45, dialog::TableTone::Plain}));

// The window's columns are sized once, for these texts: every cell that a load of the station
// can come to show is one of them, or (the file with its counter, the percentage and the time
// left) no longer than the longest of them.
TEST(StationWindowColumnTextsTest, HoldEveryCellThatTheLoadsCanShow) {
    // A port whose reply gives no revision: the instrument cell is then "maintenance" alone,
    // without a second word.
    StationRow maintenance =
        Failed(7, Outcome(LoadPhase::Connecting, LoadResult::MaintenanceState));
    maintenance.instrument = "maintenance";
    maintenance.revision.clear();
    // A reply that is no known revision, next to a revision name, makes the cell "reply 0x5A
    // Revision03", a pair that the column's texts must hold too.
    StationRow odd = Failed(2, Outcome(LoadPhase::Connecting, LoadResult::Failed));
    odd.instrument = "reply 0x5A";
    odd.revision = "Revision03";
    // The plain form sends at the lower speed, and with this size that is about 40 minutes, so the
    // time left is a long one.
    StationRow slow = Writing(3);
    slow.fast = false;
    slow.fileName = "KDX00001.AXF";
    slow.fileSize = 40 * 60 * kNormalBytesPerSecond;
    // One byte and not none, because with nothing sent the time left would be blank and go
    // unchecked.
    slow.bytesSent = 1;
    StationRow stopped = Failed(8, Outcome(LoadPhase::Writing, LoadResult::Aborted));
    stopped.interrupted = "window";
    const std::vector<StationRow> rows = {
        Row(1),
        Writing(2),
        Completed(3),
        Failed(4, Outcome(LoadPhase::Erasing, LoadResult::TimedOut)),
        Failed(5, Outcome(LoadPhase::Connecting, LoadResult::FileMissing)),
        Failed(6, Outcome(LoadPhase::Writing, LoadResult::FileMissing, "KDX00001.AXF")),
        stopped,
        maintenance,
        odd,
        slow,
    };
    // Each port as the station has it at the start: its number and device.
    std::vector<StationRow> ports;
    // Just number and device are passed on. The texts have to foresee states, instruments and
    // outcomes from these, since the columns are sized before any load has begun.
    for (const auto& row : rows) {
        StationRow port = Row(row.comNumber);
        port.device = row.device;
        ports.push_back(port);
    }
    // The instruments are given without a revision, yet cells such as "rev 02 Revision02" must be
    // found, so the pairs have to be made by the function itself.
    const StationWindowNames names{{"maintenance", "rev 02", "rev 03", "reply 0x5A"},
                                   {"NV_PROG.AXF", "ALLK6M.AXF", "KDX00001.AXF"},
                                   5};
    const auto texts = StationWindowColumnTexts(ports, names);
    // One list of texts for each column, in the order of the headers. The loops below use the same
    // index for both.
    ASSERT_EQ(texts.size(), StationWindowHeaders().size());
    const auto headers = StationWindowHeaders();
    for (const auto& row : rows) {
        const auto cells = StationWindowRowOf(row).cells;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            // A blank cell fits any column and is not among the texts.
            if (cells[c].empty()) continue;
            const auto& column = texts[c];
            // These cells change with the bytes sent and the file's number, too many values to
            // list. It is enough that one text is at least as long, in characters, as the cell.
            if (headers[c] == "File" || headers[c] == "Progress" || headers[c] == "Remaining") {
                std::size_t longest = 0;
                for (const auto& text : column) longest = std::max(longest, text.size());
                EXPECT_LE(cells[c].size(), longest)
                    << StationWindowHeaders()[c] << ": " << cells[c];
            } else {
                EXPECT_THAT(column, ::testing::Contains(cells[c])) << StationWindowHeaders()[c];
            }
        }
    }
}

// Waiting counts as in progress, as do writing and erasing; completed, failed and interrupted
// loads have ended. With none left the question is empty, so there is nothing to ask, and a single
// load takes the singular.
TEST(StationStopQuestionTest, CountsTheLoadsThatHaveNotEnded) {
    struct Case {
        std::vector<StationRow> rows;
        std::string question;
    };
    const Case cases[] = {
        {{Completed(1), Failed(2, "no answer")}, ""},
        {{Completed(1), Row(2, RowState::Connecting)}, "Stop 1 load in progress?"},
        {{Row(1), Writing(2), Row(3, RowState::Erasing), Completed(4), InterruptedRow()},
         "Stop 3 loads in progress?"},
    };
    for (const Case& c : cases) EXPECT_EQ(StationStopQuestion(c.rows), c.question);
}

}  // namespace
}  // namespace vantrel::station
