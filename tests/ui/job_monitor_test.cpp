// The poll of the job record on timer 2: the record is written here as the worker would,
// and each tick's outcome read back from the window.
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

// Runs the dialog through a load without a screen. StartLoad builds a new window, lets its load
// begin and waits for the worker to end; Record then overwrites the job record with a chosen phase
// and result, and Poll fires timer 2 once so that the dialog reacts. The outcome is read from the
// headless backend, from the job record and from the global exitStatus. The order matters, because
// a worker still running could write over what Record has put there. Tables of parameters cover
// the failures and the running phases, while single tests cover completion, the maintenance state
// and requests that come before the outcome is reported.
const std::string kNoCommunications = "\nCannot initialise communications with test-set";
const std::string kCompleted = "Bootload Completed\n\nAll files successfully sent to test-set";

// Holds one window at a time. A test that loops over several cases calls StartLoad in each pass,
// so boxes, control texts and the job record start afresh there, but exitStatus does not.
class JobMonitorTest : public ::testing::Test {
protected:
    // exitStatus is a global that outlives the window, so it is set before each test. With -1 as
    // the start value, a test can tell a status left alone from the 0 that a completion sets.
    void SetUp() override { exitStatus = -1; }

    // A fresh window whose load was started by the operator (no arguments, then Start with
    // COM3 picked) or by the command line; the load's worker has already ended.
    void StartLoad(bool byOperator) {
        // The old window goes before the app object it ran under, and the new app object with its
        // command line is in place before the next window is built.
        window_.reset();
        app_.reset();
        app_ = std::make_unique<test::CommandLineApp>(
            byOperator ? std::vector<std::string>{} : std::vector<std::string>{"Q", "3", "ALLK6M"});
        window_ = std::make_unique<Window>();
        Dlg().Create(Backend());
        // Set only once Create has returned, so that the destructor of Window does not destroy a
        // dialog that was never created.
        window_->created = true;
        // A load from the command line needs no more than Create and this tick to begin. An
        // operator's load still waits for the port choice and the click below.
        ASSERT_TRUE(Backend().FireTimer(1));
        if (byOperator) {
            // The list index counts from zero, so COM3 is index 2. The command line's "3" leads to
            // the same selection.
            Backend().ListSelect(IDC_PORT_LIST, 2);
            ASSERT_TRUE(Backend().Click(IDC_START));
        }
        // After this wait the record belongs to the test: the worker can no longer change what
        // Record writes. Timer 2 must still be running, since its next tick is the one under test.
        Dlg().load().waitForWorkerEnd();
        ASSERT_TRUE(Backend().IsTimerRunning(2));
    }

    HeadlessBackend& Backend() { return window_->backend; }
    // What the headless backend printed.
    std::string Printed() const { return window_->out.str(); }
    test::TestBootloaderDlg& Dlg() { return window_->dlg; }

    // What the worker writes as it goes.
    void Record(LoadPhase phase, LoadResult result, const std::string& file = "BT_K6.AXF") {
        WriteJob(Dlg().job(), &LoadJob::phase, phase);
        WriteJob(Dlg().job(), &LoadJob::result, result);
        WriteJob(Dlg().job(), &LoadJob::currentFile, file);
        WriteJob(Dlg().job(), &LoadJob::fileSize, 4000);
        WriteJob(Dlg().job(), &LoadJob::bytesSent, 1000);
        WriteJob(Dlg().job(), &LoadJob::fileTotal, 7);
    }

    // One call is one tick. The assertion ends this helper only, so a test goes on after a failed
    // tick unless it checks for fatal failures itself.
    void Poll() { ASSERT_TRUE(Backend().FireTimer(2)); }

    // The window back in Ready with the record cleared for the next load.
    void ExpectBackInReady() {
        EXPECT_FALSE(Backend().IsTimerRunning(2));
        EXPECT_EQ(Dlg().phaseShown, 0);
        EXPECT_EQ(Backend().Text(IDC_STATUS), " Ready");
        for (int id : {IDC_PORT_LIST, IDC_START, IDC_PROGRESS})
            EXPECT_TRUE(Backend().IsEnabled(id));
        EXPECT_TRUE(Backend().IsMenuPopupEnabled(0));
        EXPECT_TRUE(Backend().IsMenuPopupEnabled(1));
        for (int id : {IDC_REMAINING_TIME, IDC_FILE_COUNTER, IDC_CURRENT_FILE, IDC_FILE_SIZE}) {
            EXPECT_EQ(Backend().Text(id), "") << id;
        }
        EXPECT_EQ(Backend().ProgressUpper(IDC_PROGRESS), 0);
        EXPECT_EQ(Backend().FocusId(), IDC_PORT_LIST);
        // A phase or result left over here would be reported again by the first poll of the next
        // load.
        EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::phase), LoadPhase::Ready);
        EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::result), LoadResult::NoError);
        EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::currentFile), "");
        EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::argumentCount), 0);
        EXPECT_EQ(ReadArgumentSlot(Dlg().job(), 1), "");
        EXPECT_FALSE(Backend().Ended());
    }

    void ExpectOneBox(const std::string& text, MessageBoxIcon icon) {
        // Asserted rather than expected, because the lines below index the first box. The count
        // covers the current window, so a loop that calls StartLoad in each pass still finds
        // exactly one.
        ASSERT_EQ(Backend().MessageBoxes().size(), 1u);
        EXPECT_EQ(Backend().MessageBoxes()[0].text, text);
        EXPECT_EQ(Backend().MessageBoxes()[0].caption, "Vantrel Bootloader");
        EXPECT_EQ(Backend().MessageBoxes()[0].icon, icon);
    }

private:
    // Members are destroyed in reverse order, so the dialog goes first, then the backend, and last
    // the stream that the backend was given by reference.
    struct Window {
        ~Window() {
            if (created) dlg.DestroyWindow();
        }
        std::ostringstream out;
        HeadlessBackend backend{out, false};
        test::TestBootloaderDlg dlg;
        bool created = false;
    };
    // Declared before window_ so that it is destroyed after it, the same order StartLoad keeps
    // when it replaces both.
    std::unique_ptr<test::CommandLineApp> app_;
    std::unique_ptr<Window> window_;
};

// One failure as the worker could leave it, with the box expected for it. The name becomes part of
// the test's name, so it must be unique in the table and hold no spaces or punctuation.
struct FailureRow {
    const char* name;
    LoadPhase phase;
    LoadResult result;
    std::string text;
    MessageBoxIcon icon;
};

// GoogleTest finds this by argument-dependent lookup and prints the name. Without it a failing row
// would be shown as raw bytes.
void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class ReportedFailures : public JobMonitorTest, public ::testing::WithParamInterface<FailureRow> {};

// A failure ends the same way for both kinds of run: even a load from the command line keeps its
// window open and returns to Ready, with exitStatus still at -1.
TEST_P(ReportedFailures, ShowTheirBoxAndReturnToReady) {
    const FailureRow& row = GetParam();
    for (bool byOperator : {true, false}) {
        SCOPED_TRACE(byOperator ? "operator's load" : "command line's load");
        // A failed assertion in StartLoad returns from StartLoad alone. This wrapper stops the
        // test as well, so the lines below never work on a window that was not set up.
        ASSERT_NO_FATAL_FAILURE(StartLoad(byOperator));
        Record(row.phase, row.result, "MISSING.AXF");
        std::optional<MessageBoxRequest> shown;
        // The record is not reset while the box is open.
        Backend().SetMessageBoxAnswer([&](const MessageBoxRequest& request) {
            shown = request;
            EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::result), row.result);
            EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::currentFile), "MISSING.AXF");
            return kIdOk;
        });
        Poll();
        ExpectOneBox(row.text, row.icon);
        ExpectBackInReady();
        EXPECT_EQ(exitStatus, -1);
        // Returning to Ready keeps the chosen port, so another start needs no new choice. Both the
        // click on index 2 and the argument "3" end at 2.
        EXPECT_EQ(Backend().ListSelection(IDC_PORT_LIST), 2);
    }
}

// The phase picks the family of texts and the icon: Connecting gives a warning with the
// communications line added, Erasing and Writing give an error without it. Within a phase, a
// result that has no text of its own falls back to FAILED. For example, Aborted has its own text
// while Writing but not while Erasing, and the value 42 reads the same as Failed. Connecting with
// MaintenanceState is absent because it ends the dialog instead.
INSTANTIATE_TEST_SUITE_P(
    JobMonitor, ReportedFailures,
    ::testing::Values(
        FailureRow{"ConnectingAborted", LoadPhase::Connecting, LoadResult::Aborted,
                   "COM Port Error - ABORTED (COM port open error)" + kNoCommunications,
                   MessageBoxIcon::Warning},
        FailureRow{"ConnectingTimedOut", LoadPhase::Connecting, LoadResult::TimedOut,
                   "COM Port Error - TIMED OUT" + kNoCommunications, MessageBoxIcon::Warning},
        FailureRow{"ConnectingFileMissing", LoadPhase::Connecting, LoadResult::FileMissing,
                   "Bootload File Error\nPlease check the file or directory." + kNoCommunications,
                   MessageBoxIcon::Warning},
        FailureRow{"ConnectingChecksumFailed", LoadPhase::Connecting, LoadResult::ChecksumFailed,
                   "COM Port Error - FAILED" + kNoCommunications, MessageBoxIcon::Warning},
        FailureRow{"ConnectingFailed", LoadPhase::Connecting, LoadResult::Failed,
                   "COM Port Error - FAILED" + kNoCommunications, MessageBoxIcon::Warning},
        FailureRow{"ConnectingUnknownResult", LoadPhase::Connecting, static_cast<LoadResult>(42),
                   "COM Port Error - FAILED" + kNoCommunications, MessageBoxIcon::Warning},
        FailureRow{"ErasingTimedOut", LoadPhase::Erasing, LoadResult::TimedOut,
                   "Bootload Erase Error - TIMED OUT", MessageBoxIcon::Error},
        FailureRow{"ErasingFailed", LoadPhase::Erasing, LoadResult::Failed,
                   "Bootload Erase Error - FAILED", MessageBoxIcon::Error},
        FailureRow{"ErasingAborted", LoadPhase::Erasing, LoadResult::Aborted,
                   "Bootload Erase Error - FAILED", MessageBoxIcon::Error},
        FailureRow{"ErasingMaintenanceState", LoadPhase::Erasing, LoadResult::MaintenanceState,
                   "Bootload Erase Error - FAILED", MessageBoxIcon::Error},
        FailureRow{"WritingAborted", LoadPhase::Writing, LoadResult::Aborted,
                   "Bootload Error - ABORTED", MessageBoxIcon::Error},
        FailureRow{"WritingTimedOut", LoadPhase::Writing, LoadResult::TimedOut,
                   "Bootload Error - TIMED OUT", MessageBoxIcon::Error},
        FailureRow{"WritingChecksumFailed", LoadPhase::Writing, LoadResult::ChecksumFailed,
                   "Bootload Error - CHECKSUM FAILED", MessageBoxIcon::Error},
        FailureRow{"WritingFileMissing", LoadPhase::Writing, LoadResult::FileMissing,
                   "MISSING.AXF file does not exist in specified directory", MessageBoxIcon::Error},
        FailureRow{"WritingFailed", LoadPhase::Writing, LoadResult::Failed,
                   "Bootload Error - FAILED", MessageBoxIcon::Error},
        FailureRow{"WritingMaintenanceState", LoadPhase::Writing, LoadResult::MaintenanceState,
                   "Bootload Error - FAILED", MessageBoxIcon::Error}),
    [](const auto& info) { return std::string(info.param.name); });

// The cause of a failure, as the worker wrote it, in the box a window shows: the box's own text,
// a blank line and the cause. Printed without a window, the box keeps its line as it was.
struct DetailRow {
    const char* name;
    LoadPhase phase;
    LoadResult result;
    std::string detail;  // as the worker wrote it
    std::string text;    // the box's own text
    std::string window;  // what a window shows
};

void PrintTo(const DetailRow& row, std::ostream* out) { *out << row.name; }

class FailureDetails : public JobMonitorTest, public ::testing::WithParamInterface<DetailRow> {};

// The detail travels beside the box text, not inside it: the request's text stays as in the table
// above, and WindowBoxText joins the two. With an empty detail it adds no blank line either.
TEST_P(FailureDetails, FollowTheBoxTextInAWindowOnly) {
    const DetailRow& row = GetParam();
    StartLoad(false);
    Record(row.phase, row.result, "INIT.AXF");
    // Written after Record, which does not touch this field, and before the poll that reads it.
    WriteJob(Dlg().job(), &LoadJob::failureDetail, row.detail);

    Poll();

    ASSERT_EQ(Backend().MessageBoxes().size(), 1u);
    const MessageBoxRequest& box = Backend().MessageBoxes()[0];
    EXPECT_EQ(box.text, row.text);
    EXPECT_EQ(WindowBoxText(box), row.window);
    EXPECT_NE(Printed().find("Vantrel Bootloader: " + row.text + "\n"), std::string::npos)
        << Printed();
    // Searching for an empty string always succeeds at position 0, so without this condition the
    // row with no detail would fail.
    if (!row.detail.empty()) {
        EXPECT_EQ(Printed().find(row.detail), std::string::npos) << Printed();
    }
    ExpectBackInReady();
    EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::failureDetail), "") << "cleared for the next load";
}

const std::string kPortMissing =
    "COM8: no such device (no device has this number). Ports present: COM1 (ttyUSB0).";
const std::string kFileMissing = "Revision02/INIT.AXF, INIT.AXF in /home/op/Vantrel";
const std::string kEraseReply =
    "The instrument answered the erase of INIT.AXF with 0xC5 instead of its acknowledgement 0xC6.";
const std::string kFileError =
    "Bootload File Error\nPlease check the file or directory." + kNoCommunications;

// The rows take a detail through each of the three phases that can fail, then cover an empty one
// and one with control characters. In the last, the escape character and the line break each
// become one question mark, and the printable characters around them stay.
INSTANTIATE_TEST_SUITE_P(
    JobMonitor, FailureDetails,
    ::testing::Values(
        DetailRow{"PortThatDidNotOpen", LoadPhase::Connecting, LoadResult::Aborted, kPortMissing,
                  "COM Port Error - ABORTED (COM port open error)" + kNoCommunications,
                  "COM Port Error - ABORTED (COM port open error)" + kNoCommunications + "\n\n" +
                      kPortMissing},
        DetailRow{"FileMissingBeforeSending", LoadPhase::Connecting, LoadResult::FileMissing,
                  kFileMissing, kFileError, kFileError + "\n\n" + kFileMissing},
        DetailRow{"FileMissingWhileWriting", LoadPhase::Writing, LoadResult::FileMissing,
                  kFileMissing, "INIT.AXF file does not exist in specified directory",
                  "INIT.AXF file does not exist in specified directory\n\n" + kFileMissing},
        DetailRow{"WrongEraseAcknowledgement", LoadPhase::Erasing, LoadResult::Failed, kEraseReply,
                  "Bootload Erase Error - FAILED",
                  "Bootload Erase Error - FAILED\n\n" + kEraseReply},
        DetailRow{"NoDetail", LoadPhase::Connecting, LoadResult::TimedOut, "",
                  "COM Port Error - TIMED OUT" + kNoCommunications,
                  "COM Port Error - TIMED OUT" + kNoCommunications},
        // A detail is one line: a line break or an escape sequence in it (a device's name)
        // shows as a mark.
        DetailRow{"ControlCharactersInTheDetail", LoadPhase::Writing, LoadResult::Failed,
                  "COM3: /dev/\x1b[2Jx\nis a FIFO", "Bootload Error - FAILED",
                  "Bootload Error - FAILED\n\nCOM3: /dev/?[2Jx?is a FIFO"}),
    [](const auto& info) { return std::string(info.param.name); });

// Boxes that report no failure show no detail, whatever the record holds.
TEST_F(JobMonitorTest, CompletionAndMaintenanceBoxesShowNoDetail) {
    for (LoadPhase phase : {LoadPhase::Completed, LoadPhase::Connecting}) {
        SCOPED_TRACE(static_cast<int>(phase));
        StartLoad(true);
        Record(phase,
               phase == LoadPhase::Completed ? LoadResult::NoError : LoadResult::MaintenanceState);
        WriteJob(Dlg().job(), &LoadJob::failureDetail, std::string("stale"));
        Poll();
        ASSERT_EQ(Backend().MessageBoxes().size(), 1u);
        EXPECT_EQ(Backend().MessageBoxes()[0].detail, "");
    }
}

// If the name were used as a printf format, %s and %d would read arguments that do not exist and
// %n would write to memory. The name has to come through character for character.
TEST_F(JobMonitorTest, AFileNameIsShownAsItIsNeverAsAFormat) {
    StartLoad(true);
    Record(LoadPhase::Writing, LoadResult::FileMissing, "%s%n%d.AXF");
    Poll();
    ExpectOneBox("%s%n%d.AXF file does not exist in specified directory", MessageBoxIcon::Error);
}

class RunningPhases : public JobMonitorTest, public ::testing::WithParamInterface<LoadPhase> {};

// While a load runs, a poll may change the display but not the record, the focus or the timer.
TEST_P(RunningPhases, PollAgainAndOnlyFeedTheDisplay) {
    StartLoad(true);
    // Moves the focus away from the port list, where a return to Ready would put it. Finding it
    // still here at the end shows that no poll went down that path.
    Backend().SetFocus(IDC_START);
    Record(GetParam(), LoadResult::NoError);
    // Several ticks, because a timer that stopped or changed its period after the first one would
    // pass a single check.
    for (int poll = 0; poll < 3; ++poll) {
        Poll();
        EXPECT_TRUE(Backend().IsTimerRunning(2));
        EXPECT_EQ(Backend().TimerPeriod(2), 200);
    }
    EXPECT_TRUE(Backend().MessageBoxes().empty());
    EXPECT_EQ(Dlg().phaseShown, static_cast<int>(GetParam()));
    EXPECT_FALSE(Backend().IsEnabled(IDC_START));
    EXPECT_EQ(Backend().Text(IDC_CURRENT_FILE), "BT_K6.AXF");
    EXPECT_EQ(Backend().Text(IDC_FILE_SIZE), "4000");
    // The 7 is the fileTotal from Record. In the same way the progress bar's range is fileSize and
    // its position bytesSent, 1000 out of 4000.
    EXPECT_EQ(Backend().Text(IDC_FILE_COUNTER), "1 / 7");
    EXPECT_EQ(Backend().ProgressUpper(IDC_PROGRESS), 4000);
    EXPECT_EQ(Backend().ProgressPos(IDC_PROGRESS), 1000);
    EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::phase), GetParam());
    // The arguments of the running load must survive the polls; a return to Ready clears this
    // slot.
    EXPECT_EQ(ReadArgumentSlot(Dlg().job(), 1), "Q");
    EXPECT_EQ(Backend().FocusId(), IDC_START);
    EXPECT_FALSE(Backend().Ended());
}

// The lambda turns the phase into a readable test name. A phase added to the values also needs its
// own case, or it would be named Writing too and clash with the existing one.
INSTANTIATE_TEST_SUITE_P(JobMonitor, RunningPhases,
                         ::testing::Values(LoadPhase::Connecting, LoadPhase::Erasing,
                                           LoadPhase::Writing),
                         [](const auto& info) {
                             switch (info.param) {
                                 case LoadPhase::Connecting:
                                     return std::string("Connecting");
                                 case LoadPhase::Erasing:
                                     return std::string("Erasing");
                                 default:
                                     return std::string("Writing");
                             }
                         });

// Unlike the failures in the table, this result closes the window even for an operator.
TEST_F(JobMonitorTest, MaintenanceStateEndsTheDialogInBothKindsOfRun) {
    for (bool byOperator : {true, false}) {
        SCOPED_TRACE(byOperator ? "operator's load" : "command line's load");
        StartLoad(byOperator);
        Record(LoadPhase::Connecting, LoadResult::MaintenanceState);
        Poll();
        ExpectOneBox("Vantrel state is the maintenance mode." + kNoCommunications,
                     MessageBoxIcon::Error);
        EXPECT_TRUE(Backend().Ended());
        // The dialog's result is 0 here just as after a completion, so it cannot tell the two
        // apart. The exitStatus of -1 can.
        EXPECT_EQ(Backend().Result(), 0);
        EXPECT_EQ(exitStatus, -1);
        // The record keeps its phase and result, since the dialog is ending and no further load
        // will use it.
        EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::result), LoadResult::MaintenanceState);
        EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::phase), LoadPhase::Connecting);
    }
}

// The order is exit status, box, end of dialog. The checks inside the answer function fix the
// first two, because they run while the box waits for its answer.
TEST_F(JobMonitorTest, AnUnattendedCompletionShowsTheBoxThenEndsTheDialog) {
    StartLoad(false);
    Record(LoadPhase::Completed, LoadResult::NoError);
    Backend().SetMessageBoxAnswer([&](const MessageBoxRequest&) {
        EXPECT_EQ(exitStatus, 0);  // set before the box
        EXPECT_FALSE(Backend().Ended());
        return kIdOk;
    });
    Poll();
    ExpectOneBox(kCompleted, MessageBoxIcon::Information);
    EXPECT_TRUE(Backend().Ended());
    EXPECT_EQ(Backend().Result(), 0);
    EXPECT_EQ(exitStatus, 0);
}

// With nobody at the window, this phase differs from Completed only in leaving out the box; exit
// status and dialog result are the same.
TEST_F(JobMonitorTest, AnUnattendedLoaderOnlyCompletionEndsTheDialogWithoutABox) {
    StartLoad(false);
    Record(LoadPhase::CompletedLoaderOnly, LoadResult::NoError);
    Poll();
    EXPECT_TRUE(Backend().MessageBoxes().empty());
    EXPECT_TRUE(Backend().Ended());
    EXPECT_EQ(Backend().Result(), 0);
    EXPECT_EQ(exitStatus, 0);
}

// For an operator the two completion phases behave alike: both show the box, and the window stays
// open for another load.
TEST_F(JobMonitorTest, AnOperatorsCompletionShowsTheBoxAndReturnsToReady) {
    for (LoadPhase phase : {LoadPhase::Completed, LoadPhase::CompletedLoaderOnly}) {
        SCOPED_TRACE(static_cast<int>(phase));
        // SetUp runs once per test, not once per pass. Without this line the second pass would
        // start at the 0 left by the first and its check would prove nothing.
        exitStatus = -1;
        StartLoad(true);
        // The result is not examined.
        Record(phase, LoadResult::TimedOut);
        Poll();
        ExpectOneBox(kCompleted, MessageBoxIcon::Information);
        EXPECT_EQ(exitStatus, 0);
        ExpectBackInReady();
    }
}

// Runs two loads in one window, so the box count goes on from the first load and the failure is
// the second box.
TEST_F(JobMonitorTest, AFailureAfterACompletionLeavesTheExitStatusAtZero) {
    StartLoad(true);
    Record(LoadPhase::Completed, LoadResult::NoError);
    Poll();
    ASSERT_EQ(exitStatus, 0);

    // The port is still selected from the first load, so a click is enough. It is accepted because
    // the poll above has already reported the completion.
    ASSERT_TRUE(Backend().Click(IDC_START));
    Dlg().load().waitForWorkerEnd();
    // Every start writes the full set of slots again on the record that was reset.
    EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::argumentCount), 4);
    EXPECT_EQ(ReadArgumentSlot(Dlg().job(), 1), "Q");
    // The slot holds the list index 2 for COM3, not the port number 3 that the command line takes.
    EXPECT_EQ(ReadArgumentSlot(Dlg().job(), 2), "2");
    EXPECT_EQ(ReadArgumentSlot(Dlg().job(), 3), "ALLK6M");
    Record(LoadPhase::Writing, LoadResult::TimedOut);
    Poll();
    ASSERT_EQ(Backend().MessageBoxes().size(), 2u);
    EXPECT_EQ(Backend().MessageBoxes()[1].text, "Bootload Error - TIMED OUT");
    // A later failure does not take back the success: once a load has completed, the status stays
    // 0.
    EXPECT_EQ(exitStatus, 0);
    ExpectBackInReady();
}

// The values 0, 4, 5 and -1 all lead to the same quiet return to Ready. The Failed result written
// beside them is not reported, because the phase is looked at first.
TEST_F(JobMonitorTest, APollThatFindsReadyClearsTheDisplayWithoutABox) {
    for (int phase : {0, 4, 5, -1}) {
        SCOPED_TRACE(phase);
        StartLoad(true);
        WriteJob(Dlg().job(), &LoadJob::phase, static_cast<LoadPhase>(phase));
        WriteJob(Dlg().job(), &LoadJob::result, LoadResult::Failed);
        // Fills the file fields beforehand. Otherwise they could be empty already, and the check
        // that the poll clears them would pass without any clearing.
        Dlg().ShowFileInfo("OLD.AXF", 10, 2);
        Poll();
        EXPECT_TRUE(Backend().MessageBoxes().empty());
        ExpectBackInReady();
        EXPECT_EQ(exitStatus, -1);
    }
}

TEST_F(JobMonitorTest, AStartWaitsUntilTheLastLoadHasBeenReported) {
    StartLoad(true);
    // The worker has ended, but no poll has reported its outcome yet.
    Record(LoadPhase::Connecting, LoadResult::Aborted);
    // The click itself is delivered, but the dialog does not act on it: startRequests stays at 1,
    // and the Aborted result is still there for the poll to report.
    ASSERT_TRUE(Backend().Click(IDC_START));
    EXPECT_EQ(Dlg().startRequests, 1);
    EXPECT_EQ(ReadJob(Dlg().job(), &LoadJob::result), LoadResult::Aborted);

    Poll();
    ASSERT_TRUE(Backend().Click(IDC_START));
    EXPECT_EQ(Dlg().startRequests, 2);
}

// A close box or File, Exit between the worker's end and the poll would end the window with
// the failure never shown; they wait, as a start does, until the poll has reported it.
TEST_F(JobMonitorTest, CloseAndExitWaitUntilTheLastLoadHasBeenReported) {
    StartLoad(true);
    Record(LoadPhase::Connecting, LoadResult::Aborted);
    // Both ways of leaving are tried before the poll, and neither may end the dialog or be
    // remembered: after the poll it takes a new close request to end it.
    Backend().RequestClose();
    Dlg().SendMessage({MessageKind::Command, ID_FILE_EXIT});
    EXPECT_FALSE(Backend().Ended());

    Poll();
    ExpectOneBox("COM Port Error - ABORTED (COM port open error)" + kNoCommunications,
                 MessageBoxIcon::Warning);
    Backend().RequestClose();
    EXPECT_TRUE(Backend().Ended());
    // Closing the window after a failure does not touch the status, so the run still ends with -1.
    EXPECT_EQ(exitStatus, -1);
}

}  // namespace
}  // namespace vantrel
