// The command line read at the start-up timer's tick, and the parameters that each start
// writes for the load worker.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/headless_backend.h"
#include "job/load_job.h"
#include "res/resource.h"
#include "test_dialog.h"
#include "ui/exit_status.h"

namespace vantrel {
namespace {

using namespace dialog;
using namespace platform;
using namespace res;

// Drives a bootloader window on a headless backend, with a chosen command line and a worker that
// ends at once, and compares what the window leaves behind: message boxes, controls, role fields
// and the job record. The fixture makes the application object, creates the window, then fires
// timer 1 by hand, which reads the arguments and may start a load. Timer 2 running is the sign
// that a load started. Parameterised suites cover accepted forms, refused command lines and port
// texts; the single tests at the end cover operator starts after a bad port and a start while a
// worker is registered.
const std::string kRefusal = "Parameters are incorrect.";
// Shown for a bad port, which leaves the window open for the operator; the refusal text above goes
// with a window that ends.
const std::string kInputError = "Input Value Error\nPlease check the input value.";

class LoadStartTest : public ::testing::Test {
protected:
    // exitStatus outlives a single test, so it is reset here; the refusal tests rely on finding
    // this -1 unchanged.
    void SetUp() override { exitStatus = -1; }
    void TearDown() override {
        if (opened_) dlg.DestroyWindow();
    }

    // Opens the window of a process started with `arguments`; COM6 is selected and the
    // Start button has the focus when the start-up timer ticks, so that what the tick
    // selects and focuses shows.
    void Open(std::vector<std::string> arguments) {
        // Must stay a void function because of the ASSERT below. A failed ASSERT leaves only this
        // helper, and the calling test carries on with its own checks.
        Create(std::move(arguments));
        ASSERT_TRUE(backend.FireTimer(1));
        // The worker of a started load has ended before the record is examined.
        dlg.load().waitForWorkerEnd();
    }
    // Stops short of the tick, so that a test can change the job record between the window's
    // creation and the reading of the command line. The application object has to exist by the
    // tick, since the window gets its arguments from it.
    void Create(std::vector<std::string> arguments) {
        app = std::make_unique<test::CommandLineApp>(std::move(arguments));
        dlg.Create(backend);
        opened_ = true;
        // The list counts from 0, so index 5 is COM6. No accepted form in this file names port 6,
        // so a selection made by the tick is told apart from this one.
        backend.ListSelect(IDC_PORT_LIST, 5);
        backend.SetFocus(IDC_START);
    }

    // Judged by the polling timer and not by the worker, which has already ended by the time a
    // test asks.
    bool LoadStarted() const { return backend.IsTimerRunning(2); }
    // Slot 0 is left out here; the accepted forms check separately that it stays empty.
    std::vector<std::string> Slots() {
        return {ReadArgumentSlot(dlg.job(), 1), ReadArgumentSlot(dlg.job(), 2),
                ReadArgumentSlot(dlg.job(), 3), ReadArgumentSlot(dlg.job(), 4)};
    }

    // Declaration order matters: the backend is built on this stream, and the window, declared
    // last, is destroyed before the application object and the backend it used.
    std::ostringstream out;
    HeadlessBackend backend{out, false};
    std::unique_ptr<test::CommandLineApp> app;
    test::TestBootloaderDlg dlg;

private:
    // Keeps TearDown from destroying a window that was never created.
    bool opened_ = false;
};

TEST_F(LoadStartTest, TheStartUpTimerTicksOnce) {
    Open({});
    EXPECT_FALSE(backend.IsTimerRunning(1));
    EXPECT_TRUE(dlg.commandLineRead);
}

// One accepted command line and what the tick must make of it. The argument count includes the
// program's name, so Q3 4 ALLK6M gives 4. Port and model indexes count the same way: in that line
// the port is argument 2 and the keyword argument 3, while in 7 ALLK4 they are 1 and 2.
struct FormCase {
    const char* name;
    std::vector<std::string> arguments;
    int argumentCount;
    // The port's slot holds the list index and not the COM number: argument 4 becomes the text 3,
    // the same value as the selection.
    std::vector<std::string> slots;  // 1 to 4
    std::string revision;
    int selection;
    int fastLink;
    int portArgIndex;
    int modelArgIndex;
    std::string title;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Failures then show the case's name in place of a dump of the object.
void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CommandLineForms : public LoadStartTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(CommandLineForms, StartTheLoadAtOnceWithTheirSlots) {
    const FormCase& c = GetParam();
    Open(c.arguments);

    EXPECT_TRUE(backend.MessageBoxes().empty());
    EXPECT_TRUE(LoadStarted());
    EXPECT_EQ(backend.TimerPeriod(2), 200);
    // Counted by the test window's StartLoad override: the tick asks for exactly one start.
    EXPECT_EQ(dlg.startRequests, 1);
    EXPECT_EQ(dlg.unattended, 1);
    // The quick worker never moves the phase on, so the value the start wrote can still be read
    // after the worker has ended.
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::phase), LoadPhase::Connecting);
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::argumentCount), c.argumentCount);
    EXPECT_EQ(Slots(), c.slots);
    EXPECT_EQ(ReadArgumentSlot(dlg.job(), 0), "");
    // Only Q2 and Q3, in either case, name a revision here. Q4 and Q2x still start a fast load,
    // but with an empty revision and the plain title.
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::revision), c.revision);
    EXPECT_EQ(backend.ListSelection(IDC_PORT_LIST), c.selection);
    EXPECT_EQ(dlg.fastLink, c.fastLink);
    EXPECT_EQ(dlg.portArgIndex, c.portArgIndex);
    EXPECT_EQ(dlg.modelArgIndex, c.modelArgIndex);
    EXPECT_EQ(backend.Title(), c.title);
    EXPECT_FALSE(backend.Ended());
}

// The longest text an argument slot takes; the refused cases use 80 characters to show the other
// side of the limit.
const std::string k79(79, 'K');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    LoadStart, CommandLineForms,
    ::testing::Values(
        //       name                      arguments                count slots 1 to 4               revision      sel fast port model title
        FormCase{"FastRevision03",         {"Q3", "4", "ALLK6M"},   4, {"Q3", "3", "ALLK6M", ""},  "Revision03", 3,   1, 2, 3, "Vantrel Bootloader(Revision03)"},
        FormCase{"FastRevision02LowerCase",{"q2", "1", "BBK6"},     4, {"q2", "0", "BBK6", ""},    "Revision02", 0,   1, 2, 3, "Vantrel Bootloader(Revision02)"},
        FormCase{"FastWithoutRevision",    {"Q", "12", "ALLK5"},    4, {"Q", "11", "ALLK5", ""},   "",           11,  1, 2, 3, "Vantrel Bootloader"},
        FormCase{"FastUnknownRevision",    {"Q4", "2", "ALLK5"},    4, {"Q4", "1", "ALLK5", ""},   "",           1,   1, 2, 3, "Vantrel Bootloader"},
        FormCase{"FastRevisionWithSuffix", {"Q2x", "2", "ALLK5"},   4, {"Q2x", "1", "ALLK5", ""},  "",           1,   1, 2, 3, "Vantrel Bootloader"},
        FormCase{"FastLongestTexts",       {"Q" + std::string(78, '3'), "2", k79},
                                                                    4, {"Q" + std::string(78, '3'), "1", k79, ""},
                                                                                                   "",           1,   1, 2, 3, "Vantrel Bootloader"},
        FormCase{"Plain",                  {"7", "ALLK4"},          3, {"6", "ALLK4", "", ""},     "",           6,   0, 1, 2, "Vantrel Bootloader"},
        FormCase{"PlainIgnoresFurtherArguments",
                                           {"7", "ALLK4", "more"},  3, {"6", "ALLK4", "", ""},     "",           6,   0, 1, 2, "Vantrel Bootloader"},
        FormCase{"PlainLongestKeyword",    {"256", k79},            3, {"255", k79, "", ""},       "",           255, 0, 1, 2, "Vantrel Bootloader"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LoadStartTest, NoArgumentsWaitForTheOperator) {
    // An empty command line is not refused: it takes the fast form's roles, 1, 2 and 3, and leaves
    // the job record untouched until Start is clicked.
    Open({});
    EXPECT_TRUE(backend.MessageBoxes().empty());
    EXPECT_FALSE(LoadStarted());
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::phase), LoadPhase::Ready);
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::argumentCount), 0);
    EXPECT_EQ(dlg.fastLink, 1);
    EXPECT_EQ(dlg.portArgIndex, 2);
    EXPECT_EQ(dlg.modelArgIndex, 3);
    EXPECT_EQ(backend.Title(), "Vantrel Bootloader");

    backend.ListSelect(IDC_PORT_LIST, 3);
    ASSERT_TRUE(backend.Click(IDC_START));
    dlg.load().waitForWorkerEnd();
    EXPECT_TRUE(LoadStarted());
    EXPECT_EQ(dlg.unattended, 0);
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::phase), LoadPhase::Connecting);
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::argumentCount), 4);
    // With no command line to draw on, the start fills in Q and ALLK6M itself; only the 3 comes
    // from the operator, who picked index 3, COM4.
    EXPECT_EQ(Slots(), (std::vector<std::string>{"Q", "3", "ALLK6M", ""}));
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::revision), "");
    EXPECT_EQ(backend.Title(), "Vantrel Bootloader");
}

// No expected values are needed, because every refused line must leave the same state.
struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedCommandLines : public LoadStartTest,
                            public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCommandLines, EndTheWindowWithoutALoad) {
    Open(GetParam().arguments);

    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(backend.MessageBoxes()[0].text, kRefusal);
    EXPECT_EQ(backend.MessageBoxes()[0].caption, "Vantrel Bootloader");
    EXPECT_EQ(backend.MessageBoxes()[0].icon, MessageBoxIcon::Error);
    EXPECT_TRUE(backend.Ended());
    EXPECT_EQ(backend.Result(), 0);
    // The window ends with result 0, yet exitStatus keeps the -1 from SetUp: a refusal does not
    // write it.
    EXPECT_EQ(exitStatus, -1);
    EXPECT_EQ(dlg.startRequests, 0);
    EXPECT_FALSE(LoadStarted());
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::phase), LoadPhase::Ready);
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::argumentCount), 0);
    // The roles keep their initial values.
    EXPECT_EQ(dlg.fastLink, 1);
    // Zeros tell a refusal from an empty command line, which would have set 2 and 3 here.
    EXPECT_EQ(dlg.portArgIndex, 0);
    EXPECT_EQ(dlg.modelArgIndex, 0);
    EXPECT_EQ(backend.ListSelection(IDC_PORT_LIST), 5);
}

// A leading Q, in either case, makes the line a fast one, so Q2 7 lacks its keyword and is not
// read as a plain line. A single empty argument still counts as an argument and is refused, unlike
// no arguments. The last case pairs port 0 with an overlong keyword: it must give the refusal box,
// not the port warning.
INSTANTIATE_TEST_SUITE_P(
    LoadStart, RefusedCommandLines,
    ::testing::Values(RefusedCase{"FastWithoutKeyword", {"Q2", "7"}},
                      RefusedCase{"FastLowerCaseWithoutKeyword", {"q", "7"}},
                      RefusedCase{"FastAlone", {"Q"}}, RefusedCase{"PlainWithoutKeyword", {"7"}},
                      RefusedCase{"EmptyAlone", {""}},
                      // Texts that do not fit an argument slot are refused, not cut short.
                      RefusedCase{"FirstArgumentOf80", {"Q" + std::string(79, '3'), "2", "ALLK6M"}},
                      RefusedCase{"FastKeywordOf80", {"Q3", "2", std::string(80, 'K')}},
                      RefusedCase{"PlainKeywordOf80", {"3", std::string(80, 'K')}},
                      // The refusal comes before the port is looked at.
                      RefusedCase{"KeywordOf80WithAnInvalidPort",
                                  {"Q3", "0", std::string(80, 'K')}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PortCase {
    const char* name;
    std::string argument;
    std::optional<int> selection;  // none: invalid
};

void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

// Does not use the fixture above, since each case opens two windows, one per form.
class PortArguments : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortArguments, SelectTheirPortOrWarnAndSelectComOne) {
    const PortCase& c = GetParam();
    // Both forms must judge a port text alike. Fresh objects in each pass keep the boxes and roles
    // of the fast form out of the plain form's checks.
    for (bool fastForm : {true, false}) {
        SCOPED_TRACE(fastForm ? "fast form" : "plain form");
        std::ostringstream out;
        HeadlessBackend formBackend(out, false);
        test::TestBootloaderDlg formDlg;
        test::CommandLineApp app(fastForm ? std::vector<std::string>{"Q3", c.argument, "ALLK6M"}
                                          : std::vector<std::string>{c.argument, "ALLK4"});
        formDlg.Create(formBackend);
        formBackend.ListSelect(IDC_PORT_LIST, 5);
        formBackend.SetFocus(IDC_START);
        ASSERT_TRUE(formBackend.FireTimer(1));
        formDlg.load().waitForWorkerEnd();

        if (c.selection) {
            EXPECT_TRUE(formBackend.MessageBoxes().empty());
            EXPECT_EQ(formBackend.ListSelection(IDC_PORT_LIST), *c.selection);
            EXPECT_TRUE(formBackend.IsTimerRunning(2));
            // The port sits one slot later in the fast form, behind the Q argument.
            EXPECT_EQ(ReadArgumentSlot(formDlg.job(), fastForm ? 2 : 1),
                      std::to_string(*c.selection));
        } else {
            ASSERT_EQ(formBackend.MessageBoxes().size(), 1u);
            EXPECT_EQ(formBackend.MessageBoxes()[0].text, kInputError);
            EXPECT_EQ(formBackend.MessageBoxes()[0].caption, "Vantrel Bootloader");
            EXPECT_EQ(formBackend.MessageBoxes()[0].icon, MessageBoxIcon::Warning);
            // Index 0 and the focus on the list can only come from the tick, because COM6 and the
            // Start button were set just before it.
            EXPECT_EQ(formBackend.ListSelection(IDC_PORT_LIST), 0);
            EXPECT_EQ(formBackend.FocusId(), IDC_PORT_LIST);
            EXPECT_FALSE(formBackend.IsTimerRunning(2));
            EXPECT_EQ(ReadJob(formDlg.job(), &LoadJob::phase), LoadPhase::Ready);
            EXPECT_EQ(ReadJob(formDlg.job(), &LoadJob::argumentCount), 0);
            EXPECT_FALSE(formBackend.Ended());
            EXPECT_EQ(formBackend.Title(), "Vantrel Bootloader");
            // The roles of the command line's form stay for the operator's loads.
            EXPECT_EQ(formDlg.fastLink, fastForm ? 1 : 0);
            EXPECT_EQ(formDlg.portArgIndex, fastForm ? 2 : 1);
            // The mark stays set after the warning; the operator's own click on Start is what
            // clears it, as the next test shows.
            EXPECT_EQ(formDlg.unattended, 1);
        }
        formDlg.DestroyWindow();
    }
}

// Valid ports run from 1 to 256 and select index 0 to 255. A leading space or plus sign and
// trailing letters are tolerated, so 3abc selects index 2, but tabs, the delete character and the
// Latin-1 byte are not. Length counts too: fifteen characters pass and sixteen fail, though both
// read as 3. The value 4294967299 is 2 to the power 32 plus 3 and would pass as port 3 if it were
// cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    LoadStart, PortArguments,
    ::testing::Values(
        PortCase{"Com1", "1", 0}, PortCase{"Com256", "256", 255},
        PortCase{"TrailingLetters", "3abc", 2}, PortCase{"PlusSign", "+3", 2},
        PortCase{"LeadingSpace", " 3", 2}, PortCase{"FifteenCharacters", "000000000000003", 2},
        PortCase{"Com257", "257", std::nullopt}, PortCase{"Zero", "0", std::nullopt},
        PortCase{"Negative", "-3", std::nullopt}, PortCase{"ComName", "COM3", std::nullopt},
        PortCase{"Letter", "x", std::nullopt}, PortCase{"Empty", "", std::nullopt},
        PortCase{"SixteenCharacters", "0000000000000003", std::nullopt},
        PortCase{"LeadingTab", "\t3", std::nullopt}, PortCase{"TrailingTab", "3\t", std::nullopt},
        PortCase{"Delete", "3\x7F", std::nullopt}, PortCase{"Latin1", "3\xE9", std::nullopt},
        PortCase{"BeyondIntMax", "2147483648", std::nullopt},
        PortCase{"BelowIntMin", "-2147483649", std::nullopt},
        PortCase{"WrapsTo3In32Bits", "4294967299", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadStartTest, AnOperatorStartAfterAnInvalidPortUsesTheCommandLineWithThePickedPort) {
    Open({"Q3", "0", "ALLK6M"});
    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    ASSERT_FALSE(LoadStarted());

    // Index 1 is COM2. The expected slot 2 is this index, not anything derived from the refused 0,
    // while Q3 and the keyword still come from the command line.
    backend.ListSelect(IDC_PORT_LIST, 1);
    ASSERT_TRUE(backend.Click(IDC_START));
    dlg.load().waitForWorkerEnd();

    EXPECT_TRUE(LoadStarted());
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::argumentCount), 4);
    EXPECT_EQ(Slots(), (std::vector<std::string>{"Q3", "1", "ALLK6M", ""}));
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::revision), "Revision03");
    EXPECT_EQ(dlg.unattended, 0);
    // The title is set only at the start-up tick.
    EXPECT_EQ(backend.Title(), "Vantrel Bootloader");
}

TEST_F(LoadStartTest, AnOperatorStartAfterAnInvalidPlainPortWritesThePlainSlots) {
    // 999 is above 256, so the tick only warns, but the plain roles stay: the start below writes
    // three arguments with the port in slot 1.
    Open({"999", "BB"});
    backend.ListSelect(IDC_PORT_LIST, 9);
    ASSERT_TRUE(backend.Click(IDC_START));
    dlg.load().waitForWorkerEnd();
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::argumentCount), 3);
    EXPECT_EQ(Slots(), (std::vector<std::string>{"9", "BB", "", ""}));
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::revision), "");
}

TEST_F(LoadStartTest, AStartClearsTheDisplayAndItsCounters) {
    // The invalid port keeps the tick from starting a load, so the display can be filled with old
    // values before the one start under test.
    Open({"Q", "0", "ALLK6M"});
    dlg.ShowProgress(100, 5000);
    dlg.ShowFileInfo("OLD.AXF", 5000, 3);
    // Non-zero on purpose, as is the estimate below, so that the zeros expected later prove a
    // reset.
    dlg.blinkCounter = 4;
    dlg.lastEstimate = 17;
    ASSERT_TRUE(backend.Click(IDC_START));
    dlg.load().waitForWorkerEnd();
    EXPECT_EQ(dlg.fileCounter, 0);
    EXPECT_EQ(dlg.blinkCounter, 0);
    EXPECT_EQ(dlg.lastEstimate, 0);
    for (int id : {IDC_REMAINING_TIME, IDC_FILE_COUNTER, IDC_CURRENT_FILE, IDC_FILE_SIZE}) {
        EXPECT_EQ(backend.Text(id), "") << id;
    }
    EXPECT_EQ(backend.ProgressUpper(IDC_PROGRESS), 0);
    // The status line follows the phase only at the first poll.
    EXPECT_EQ(backend.Text(IDC_STATUS), " Ready");
}

TEST_F(LoadStartTest, ACommandLineStartWhileAWorkerIsRegisteredStartsNothing) {
    Create({"Q3", "4", "ALLK6M"});
    // Has to come after the window is created and before the tick. As a local it clears the handle
    // again before TearDown destroys the window.
    test::RegisteredWorker worker(dlg.job());
    ASSERT_TRUE(backend.FireTimer(1));
    EXPECT_FALSE(LoadStarted());
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::phase), LoadPhase::Ready);
    // The blocked start must not write its parameters either, since the registered worker's record
    // would change under it.
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::argumentCount), 0);
    EXPECT_EQ(ReadArgumentSlot(dlg.job(), 1), "");
}

}  // namespace
}  // namespace vantrel
