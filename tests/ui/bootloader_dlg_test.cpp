/*
 * Drives the main window of the bootloader on a headless backend and checks its texts, controls,
 * timers and message boxes. The tests reach it in two ways: by calling its display methods
 * (ShowPhase, ShowProgress, ShowFileInfo) with made-up numbers, and by acting as the user or the
 * system through keys, clicks, timer ticks and close requests. Timer 1 reads the command line, and
 * no start is accepted before its first tick; timer 2 polls a load under way. Both sides share the
 * job record, which some tests fill in by hand to stand for a worker thread's progress.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog/headless_backend.h"
#include "job/load_job.h"
#include "res/resource.h"
#include "res/resources.h"
#include "support/fake_serial_devices.h"
#include "support/pty_port.h"
#include "test_dialog.h"
#include "ui/exit_status.h"

namespace vantrel {
namespace {

using namespace dialog;
using namespace platform;
using namespace res;
using test::RegisteredWorker;

// Bytes per second that the remaining time is reckoned with: kFastRate while fastLink is 1,
// kNormalRate while it is 0.
constexpr int kFastRate = 5760;
constexpr int kNormalRate = 1920;

// Gives each test a window already created. A test that needs devices, job values or a worker of
// its own in place before Create builds its own dialog in a plain TEST instead.
class BootloaderDlgTest : public ::testing::Test {
protected:
    void SetUp() override { dlg.Create(backend); }
    // DestroyWindow waits for a worker still at its work, so a load that a test started has ended
    // before the members go.
    void TearDown() override { dlg.DestroyWindow(); }

    std::string Text(int id) const { return backend.Text(id); }
    // Bytes sent that give `estimate` whole seconds left of a file of `size` bytes.
    static int SentFor(int estimate, int size, int rate = kFastRate) {
        // Leaves one byte more than `estimate` seconds' worth, so that whole division gives just
        // `estimate`. For 90 s of 576000 bytes: 576000 - 518400 - 1 = 57599 sent, 518401 left, and
        // 518401 / 5760 is 90.
        return size - estimate * rate - 1;
    }

    // Members are destroyed in reverse order: the dialog goes first, while the devices, stream and
    // backend it was given still exist.
    test::FakeSerialDevices devices;
    std::ostringstream out;
    HeadlessBackend backend{out, false};
    // The first argument is the worker function that a started load runs.
    test::TestBootloaderDlg dlg{test::QuickWorker, platform::SystemClock(), devices};
};

TEST_F(BootloaderDlgTest, SetUpLeavesTheReadyWindow) {
    EXPECT_EQ(Text(IDC_STATUS), " Ready");
    for (int id : {IDC_REMAINING_TIME, IDC_FILE_COUNTER, IDC_CURRENT_FILE, IDC_FILE_SIZE}) {
        EXPECT_EQ(Text(id), "") << id;
    }
    // An upper limit of 0 is the empty bar, the same state that a file size of zero or an empty
    // file name brings back.
    EXPECT_EQ(backend.ProgressUpper(IDC_PROGRESS), 0);
    EXPECT_EQ(backend.ProgressPos(IDC_PROGRESS), 0);
    for (int id : {IDC_PORT_LIST, IDC_START, IDC_PROGRESS}) EXPECT_TRUE(backend.IsEnabled(id)) << id;
    EXPECT_TRUE(backend.IsMenuPopupEnabled(0));
    EXPECT_TRUE(backend.IsMenuPopupEnabled(1));
    EXPECT_EQ(backend.FocusId(), IDC_PORT_LIST);
    EXPECT_EQ(backend.Title(), "Vantrel Bootloader");

    ASSERT_EQ(backend.SystemMenu().size(), 2u);
    EXPECT_EQ(backend.SystemMenu()[0].command, 0u);
    // Windows keeps the low four bits of a system command id for itself and starts its own ids at
    // 0xF000, so an added command needs a value such as 0x0010.
    EXPECT_EQ(backend.SystemMenu()[1].command, 0x0010u);
    EXPECT_EQ(backend.SystemMenu()[1].text, "&About Bootloader...");
    EXPECT_EQ(backend.BigIcon(), FindIcon(131));
    EXPECT_EQ(backend.SmallIcon(), FindIcon(131));
    // The tests don't wait for this period: they fire the timer by hand.
    EXPECT_EQ(backend.TimerPeriod(1), 200);

    // unattended stays 1 until a load is started by hand, from the button or with Enter on it.
    EXPECT_EQ(dlg.unattended, 1);
    EXPECT_EQ(dlg.fastLink, 1);
    EXPECT_EQ(dlg.portArgIndex, 0);
    EXPECT_EQ(dlg.modelArgIndex, 0);
    EXPECT_EQ(dlg.phaseShown, 0);
    // Looks at the whole array, so characters left behind a leading null would fail too.
    for (char c : dlg.revisionCaption) EXPECT_EQ(c, '\0');
}

TEST_F(BootloaderDlgTest, PortListHoldsComOneToTwoHundredFiftySixWithComOneSelected) {
    // Stops the test on a wrong count, as the loop below reads the entries by index.
    ASSERT_EQ(backend.ListCount(IDC_PORT_LIST), 256);
    for (int index = 0; index < 256; ++index) {
        EXPECT_EQ(backend.ListText(IDC_PORT_LIST, index), "COM" + std::to_string(index + 1));
    }
    EXPECT_EQ(backend.ListSelection(IDC_PORT_LIST), 0);
}

// Not on the fixture: the links and the adapter must exist before Create fills the list.
TEST(BootloaderDlgPortList, SaysWhichDeviceEachPresentPortIs) {
    test::PtyPort pty{1};
    // A second link to the same terminal: one device may stand under two numbers, and both entries
    // name it.
    std::filesystem::create_symlink(pty.slavePath(), pty.directory() / "com7");
    // Nothing is ever made at the target, so this link dangles.
    std::filesystem::create_symlink(pty.directory() / "gone", pty.directory() / "com3");
    test::FakeSerialDevices devices;
    SerialDeviceInfo adapter;
    adapter.device = "/dev/ttyUSB0";
    adapter.stableName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0";
    adapter.product = "FT232R USB UART";
    devices.set = {adapter};

    std::ostringstream out;
    HeadlessBackend backend{out, false};
    test::TestBootloaderDlg dlg{test::QuickWorker, platform::SystemClock(), devices};
    dlg.Create(backend);

    // The list names a device by its path below /dev: a terminal at /dev/pts/3 shows as "pts/3".
    // canonical() first resolves any link on the way.
    const std::string pts = std::filesystem::canonical(pty.slavePath()).lexically_relative("/dev").string();
    ASSERT_EQ(backend.ListCount(IDC_PORT_LIST), 256);
    for (int index = 0; index < 256; ++index) {
        std::string expected = "COM" + std::to_string(index + 1);
        if (index == 0 || index == 6) expected += "  " + pts + "  pseudo-terminal";
        // The adapter takes the lowest number free; COM3, a link that leads nowhere, stays bare.
        if (index == 1) expected += "  ttyUSB0  FT232R USB UART";
        EXPECT_EQ(backend.ListText(IDC_PORT_LIST, index), expected);
    }
    EXPECT_EQ(backend.ListSelection(IDC_PORT_LIST), 0);
    dlg.DestroyWindow();
}

// The record is filled with the leavings of an earlier load before Create, which has to wipe the
// phase, the file name and the argument slots.
TEST(BootloaderDlgSetUp, ResetsTheJobRecord) {
    test::TestBootloaderDlg dlg;
    WriteJob(dlg.job(), &LoadJob::phase, LoadPhase::Writing);
    WriteJob(dlg.job(), &LoadJob::currentFile, std::string("OLD.AXF"));
    SetArgumentSlot(dlg.job(), 2, "5");
    std::ostringstream out;
    HeadlessBackend backend(out, false);
    dlg.Create(backend);
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::phase), LoadPhase::Ready);
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::currentFile), "");
    EXPECT_EQ(ReadArgumentSlot(dlg.job(), 2), "");
    dlg.DestroyWindow();
}

// The text is (seconds / 5 + 1) * 5, so an exact multiple of five also moves up: 4 gives 5, but 5
// gives 10.
TEST_F(BootloaderDlgTest, RemainingTimeRoundsTheSecondsUpToTheNextFive) {
    struct Case {
        int estimate;
        const char* text;
    };
    // Minutes are not carried into hours: 3600 s rounds to 3605, shown as 60 minutes and 5
    // seconds, and 6000 s needs three digits for its 100 minutes.
    const Case cases[] = {
        {0, "00:00:05"},   {4, "00:00:05"},   {5, "00:00:10"},    {55, "00:01:00"},
        {59, "00:01:00"},  {60, "00:01:05"},  {125, "00:02:10"},  {3600, "00:60:05"},
        {6000, "00:100:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.estimate);
        // Starts each case afresh, because a text is replaced only when the estimate has moved by
        // five seconds: 60 s straight after 59 s could keep 00:01:00.
        dlg.ClearProgress();
        // One second's worth is sent and `estimate` seconds' worth is left. Sending nothing would
        // not do, as the text is then left alone.
        int size = (c.estimate + 1) * kFastRate;
        dlg.ShowProgress(kFastRate, size);
        EXPECT_EQ(Text(IDC_REMAINING_TIME), c.text);
        // The first estimate kept is one second above the time left, which here equals the time of
        // the whole file.
        EXPECT_EQ(dlg.lastEstimate, c.estimate + 1);
    }
}

TEST_F(BootloaderDlgTest, TheNormalLineSpeedEstimatesAtItsOwnRate) {
    dlg.fastLink = 0;
    // 60 * 1920 bytes are left, so 60 s, shown as 65. At the fast rate the same bytes would take
    // 20 s and show 00:00:25.
    dlg.ShowProgress(kNormalRate, 61 * kNormalRate);
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "00:01:05");
}

TEST_F(BootloaderDlgTest, AHundredSecondFileChangesItsEstimateOnlyAfterFiveSeconds) {
    const int size = 100 * kFastRate;
    dlg.ShowProgress(SentFor(99, size), size);
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "00:01:40");
    // The count of five seconds starts from 100, not from the 99 s that the text was made from.
    EXPECT_EQ(dlg.lastEstimate, 100);

    // 96 is only four below 100, so neither the text nor the kept estimate moves.
    dlg.ShowProgress(SentFor(96, size), size);
    EXPECT_EQ(dlg.lastEstimate, 100);

    // At 95 s the text is set again; 95 s still reads 00:01:40.
    dlg.ShowProgress(SentFor(95, size), size);
    EXPECT_EQ(dlg.lastEstimate, 95);
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "00:01:40");

    // 94 s would read 00:01:35, but it is within 5 s of the last estimate.
    dlg.ShowProgress(SentFor(94, size), size);
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "00:01:40");
    EXPECT_EQ(dlg.lastEstimate, 95);

    // 90 is five below the 95 kept last, so the text is set again: 90 rounds up to 95 s, or
    // 00:01:35.
    dlg.ShowProgress(SentFor(90, size), size);
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "00:01:35");
    EXPECT_EQ(dlg.lastEstimate, 90);
    // The bar counts plain bytes and follows each call, even those that leave the time alone.
    EXPECT_EQ(backend.ProgressUpper(IDC_PROGRESS), size);
    EXPECT_EQ(backend.ProgressPos(IDC_PROGRESS), SentFor(90, size));
}

TEST_F(BootloaderDlgTest, BytesBeyondTheSizeFillTheBarWithNoTimeLeft) {
    // The position is held at the size and the time left at 0 s, which rounds up to five like any
    // other estimate.
    dlg.ShowProgress(7000, 5000);
    EXPECT_EQ(backend.ProgressUpper(IDC_PROGRESS), 5000);
    EXPECT_EQ(backend.ProgressPos(IDC_PROGRESS), 5000);
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "00:00:05");
}

TEST_F(BootloaderDlgTest, SizeZeroEmptiesTheRemainingTime) {
    // Puts a text there first, so that the next call has something to empty: 10 s left shows as
    // 15.
    dlg.ShowProgress(kFastRate, 11 * kFastRate);
    ASSERT_EQ(Text(IDC_REMAINING_TIME), "00:00:15");
    dlg.ShowProgress(300, 0);
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "");
    EXPECT_EQ(backend.ProgressUpper(IDC_PROGRESS), 0);
    EXPECT_EQ(backend.ProgressPos(IDC_PROGRESS), 0);
}

TEST_F(BootloaderDlgTest, NoBytesSentKeepsWhatTheRemainingTimeShows) {
    dlg.ShowProgress(0, 50 * kFastRate);
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "");
    dlg.ShowProgress(kFastRate, 11 * kFastRate);
    ASSERT_EQ(Text(IDC_REMAINING_TIME), "00:00:15");
    // The bar takes the new size and position at once; only the time waits until a first byte has
    // gone out.
    dlg.ShowProgress(0, 50 * kFastRate);
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "00:00:15");
    EXPECT_EQ(backend.ProgressUpper(IDC_PROGRESS), 50 * kFastRate);
    EXPECT_EQ(backend.ProgressPos(IDC_PROGRESS), 0);
}

TEST_F(BootloaderDlgTest, EachPhaseHasItsStatusText) {
    struct Case {
        int phase;
        const char* text;
    };
    const Case cases[] = {
        {1, " Connecting..."}, {2, " Erasing..."}, {3, " Writing..."}, {6, " Completed"},
        {7, " Completed"},     {0, " Ready"},      {4, " Ready"},      {-1, " Ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        // Without this step 7 could pass on the text left by 6, and 4 and -1 on the one left by 0.
        // Phase 1 itself takes 2 as its detour.
        dlg.ShowPhase(c.phase == 1 ? 2 : 1);  // a different phase first
        dlg.ShowPhase(c.phase);
        EXPECT_EQ(Text(IDC_STATUS), c.text);
        EXPECT_EQ(dlg.phaseShown, c.phase);
    }
}

// The first poll is the change of phase, which shows the text without counting. After it, five
// counted polls show the text and the sixth blanks it and starts the count again. Hence six on at
// first, then five: polls 7 and 13 are blank.
TEST_F(BootloaderDlgTest, ErasingBlinksFiveOnOneOff) {
    std::vector<bool> shown;
    for (int poll = 0; poll < 13; ++poll) {
        dlg.ShowPhase(2);
        shown.push_back(!Text(IDC_STATUS).empty());
        if (shown.back()) {
            EXPECT_EQ(Text(IDC_STATUS), " Erasing...");
        }
    }
    const std::vector<bool> expected = {true, true, true, true, true, true, false,
                                        true, true, true, true, true, false};
    EXPECT_EQ(shown, expected);
}

TEST_F(BootloaderDlgTest, WritingTakesOverTheBlinkCountOfErasing) {
    for (int poll = 0; poll < 3; ++poll) dlg.ShowPhase(2);
    // Three polls count only two, as the first one was the change of phase.
    ASSERT_EQ(dlg.blinkCounter, 2);
    dlg.ShowPhase(3);
    EXPECT_EQ(Text(IDC_STATUS), " Writing...");
    // Changing to Writing neither counts nor resets.
    EXPECT_EQ(dlg.blinkCounter, 2);
    std::vector<bool> shown;
    // The count goes on from 2: three more polls reach 5 with the text on, the fourth is the blank
    // one, and the fifth shows the text again.
    for (int poll = 0; poll < 5; ++poll) {
        dlg.ShowPhase(3);
        shown.push_back(!Text(IDC_STATUS).empty());
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, true, true, false, true}));
    EXPECT_EQ(Text(IDC_STATUS), " Writing...");
}

TEST_F(BootloaderDlgTest, OtherPhasesDoNotBlink) {
    // Twelve polls go past the seventh, where a blinking phase would be blank.
    for (int poll = 0; poll < 12; ++poll) {
        dlg.ShowPhase(1);
        EXPECT_EQ(Text(IDC_STATUS), " Connecting...");
    }
}

TEST_F(BootloaderDlgTest, ALoadGreysTheMenusAndDisablesTheControls) {
    struct Case {
        int phase;
        bool enabled;
    };
    // Completed (6 and 7) still locks the window; phases without a meaning of their own, such as 5
    // and 99, unlock it as Ready does. Each case differs from the one before, so each is a real
    // change of phase.
    const Case cases[] = {{1, false}, {2, false}, {3, false}, {6, false}, {7, false},
                          {0, true},  {5, true},  {99, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        // Compared as a difference, since creating the window and the earlier cases may have
        // redrawn the menu bar already.
        int redraws = backend.MenuRedraws();
        dlg.ShowPhase(c.phase);
        for (int id : {IDC_PORT_LIST, IDC_START, IDC_PROGRESS}) {
            EXPECT_EQ(backend.IsEnabled(id), c.enabled) << id;
        }
        EXPECT_EQ(backend.IsMenuPopupEnabled(0), c.enabled);
        EXPECT_EQ(backend.IsMenuPopupEnabled(1), c.enabled);
        EXPECT_EQ(backend.MenuRedraws(), redraws + 1);
        // Only the window's own controls change: the labels stay enabled.
        EXPECT_TRUE(backend.IsEnabled(IDC_PORT_LABEL));
    }
}

TEST_F(BootloaderDlgTest, ANewFileIsCountedOnceWithTheSizeOfItsFirstPoll) {
    // Shows a remaining time, so that the new file can be seen to clear it.
    dlg.ShowProgress(kFastRate, 11 * kFastRate);
    dlg.ShowFileInfo("LOADER.AXF", 1234, 5);
    EXPECT_EQ(Text(IDC_CURRENT_FILE), "LOADER.AXF");
    EXPECT_EQ(Text(IDC_FILE_SIZE), "1234");
    EXPECT_EQ(Text(IDC_FILE_COUNTER), "1 / 5");
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "");

    dlg.ShowProgress(kFastRate, 11 * kFastRate);
    // The same name on a later poll changes nothing: the new size 99999 and total 6 are ignored,
    // and the remaining time stays.
    dlg.ShowFileInfo("LOADER.AXF", 99999, 6);
    EXPECT_EQ(Text(IDC_FILE_SIZE), "1234");
    EXPECT_EQ(Text(IDC_FILE_COUNTER), "1 / 5");
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "00:00:15");
    EXPECT_EQ(dlg.fileCounter, 1);

    dlg.ShowFileInfo("BT_K6.AXF", 4321, 5);
    EXPECT_EQ(Text(IDC_CURRENT_FILE), "BT_K6.AXF");
    EXPECT_EQ(Text(IDC_FILE_SIZE), "4321");
    EXPECT_EQ(Text(IDC_FILE_COUNTER), "2 / 5");
    EXPECT_EQ(Text(IDC_REMAINING_TIME), "");
}

TEST_F(BootloaderDlgTest, LongNamesAreComparedWhole) {
    // The names agree in their first 25 characters, so a comparison cut short there would take the
    // second file for the first.
    const std::string first = "Revision03/FIRMWARE_PART_A.AXF";
    const std::string second = "Revision03/FIRMWARE_PART_B.AXF";
    dlg.ShowFileInfo(first, 10, 2);
    dlg.ShowFileInfo(first, 10, 2);
    EXPECT_EQ(dlg.fileCounter, 1);
    dlg.ShowFileInfo(second, 20, 2);
    EXPECT_EQ(dlg.fileCounter, 2);
    EXPECT_EQ(Text(IDC_FILE_COUNTER), "2 / 2");
    EXPECT_EQ(Text(IDC_CURRENT_FILE), second);
}

// The model keyword names the image: its control characters show as '?', in the current-file
// text and in the box of a file that went missing; a box is made of lines, so a line feed stays.
TEST_F(BootloaderDlgTest, ControlCharactersOfANameShowAsQuestionMarks) {
    // Escape, bell, carriage return, line feed and delete, mixed with plain characters that must
    // come through unchanged.
    const std::string name = "\x1b]0;T\x07\r\n\x7f\x1b[2J.AXF";
    dlg.ShowFileInfo(name, 10, 2);
    // The shown text differs from the name, so holding the raw name against it would count the
    // file again on this poll.
    dlg.ShowFileInfo(name, 10, 2);
    EXPECT_EQ(Text(IDC_CURRENT_FILE), "?]0;T?????[2J.AXF");
    EXPECT_EQ(dlg.fileCounter, 1) << "the same name on two polls counts once";

    WriteJob(dlg.job(), &LoadJob::phase, LoadPhase::Writing);
    WriteJob(dlg.job(), &LoadJob::result, LoadResult::FileMissing);
    WriteJob(dlg.job(), &LoadJob::currentFile, name);
    // No load was started here, so the poll message is sent to the dialog directly rather than
    // fired from timer 2.
    dlg.SendMessage({MessageKind::Timer, 2});
    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(backend.MessageBoxes()[0].text,
              "?]0;T??\n??[2J.AXF file does not exist in specified directory");
    // Looks through all that the backend wrote to its stream, not just the two texts checked
    // above.
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
}

TEST_F(BootloaderDlgTest, AnEmptyNameClearsTheFileDisplayButNotTheCount) {
    dlg.ShowProgress(100, 5000);
    dlg.ShowFileInfo("LOADER.AXF", 5000, 3);
    // The new file has just cleared the remaining time; this sets it again for the empty name to
    // clear.
    dlg.ShowProgress(100, 5000);
    dlg.ShowFileInfo("", 0, 0);
    for (int id : {IDC_REMAINING_TIME, IDC_FILE_COUNTER, IDC_CURRENT_FILE, IDC_FILE_SIZE}) {
        EXPECT_EQ(Text(id), "") << id;
    }
    EXPECT_EQ(backend.ProgressUpper(IDC_PROGRESS), 0);
    EXPECT_EQ(backend.ProgressPos(IDC_PROGRESS), 0);
    EXPECT_EQ(dlg.fileCounter, 1);
    EXPECT_EQ(Text(IDC_STATUS), " Ready");
}

TEST_F(BootloaderDlgTest, EnterOnTheStartButtonStartsALoad) {
    // The first tick reads the command line; until then the button and Enter are ignored.
    backend.FireTimer(1);
    backend.SetFocus(IDC_START);
    EXPECT_TRUE(backend.PressKey(vk::kReturn));
    EXPECT_EQ(dlg.startRequests, 1);
    EXPECT_EQ(dlg.unattended, 0);
    EXPECT_TRUE(backend.IsTimerRunning(2));
    EXPECT_FALSE(backend.Ended());
}

TEST_F(BootloaderDlgTest, TheStartButtonStartsALoad) {
    backend.FireTimer(1);
    EXPECT_TRUE(backend.Click(IDC_START));
    EXPECT_EQ(dlg.startRequests, 1);
    EXPECT_EQ(dlg.unattended, 0);
    EXPECT_TRUE(backend.IsTimerRunning(2));
}

// A start by hand before the first tick must leave no trace: no request, no poll timer, and
// unattended still 1 for the command line to use.
TEST_F(BootloaderDlgTest, NoStartBeforeTheCommandLineHasBeenRead) {
    EXPECT_TRUE(backend.Click(IDC_START));
    backend.SetFocus(IDC_START);
    EXPECT_TRUE(backend.PressKey(vk::kReturn));
    EXPECT_EQ(dlg.startRequests, 0);
    EXPECT_EQ(dlg.unattended, 1);
    EXPECT_FALSE(backend.IsTimerRunning(2));
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::phase), LoadPhase::Ready);

    // The same click now works, so it was the missing tick that held it back.
    backend.FireTimer(1);
    EXPECT_TRUE(backend.Click(IDC_START));
    EXPECT_EQ(dlg.startRequests, 1);
}

TEST_F(BootloaderDlgTest, AStartRequestWhileAWorkerIsRegisteredIsIgnored) {
    backend.FireTimer(1);
    // Local to the test, so it goes before TearDown destroys the window, which waits for a
    // registered worker.
    RegisteredWorker worker(dlg.job());
    backend.SetFocus(IDC_START);
    EXPECT_TRUE(backend.PressKey(vk::kReturn));
    backend.Click(IDC_START);
    EXPECT_EQ(dlg.startRequests, 0);
    EXPECT_EQ(dlg.unattended, 1);
}

// PressKey returns true when the dialog keeps the key and false when the key goes on to its usual
// handling.
TEST_F(BootloaderDlgTest, KeysThatCouldEndTheWindowOrMoveOutsideTheListAreSwallowed) {
    for (int focus : {IDC_PORT_LIST, IDC_START}) {
        for (unsigned key : {vk::kReturn, vk::kEscape, vk::kCancel, vk::kLeft, vk::kRight}) {
            // Enter on the button asks for a start, which has tests of its own.
            if (focus == IDC_START && key == vk::kReturn) continue;
            SCOPED_TRACE(testing::Message() << focus << " key " << key);
            backend.SetFocus(focus);
            EXPECT_TRUE(backend.PressKey(key));
            EXPECT_FALSE(backend.Ended());
            EXPECT_EQ(backend.ListSelection(IDC_PORT_LIST), 0);
        }
    }
    EXPECT_EQ(dlg.startRequests, 0);
}

TEST_F(BootloaderDlgTest, UpAndDownMoveOnlyInThePortList) {
    backend.SetFocus(IDC_PORT_LIST);
    EXPECT_FALSE(backend.PressKey(vk::kDown));
    EXPECT_FALSE(backend.PressKey(vk::kDown));
    EXPECT_EQ(backend.ListSelection(IDC_PORT_LIST), 2);
    EXPECT_FALSE(backend.PressKey(vk::kUp));
    EXPECT_EQ(backend.ListSelection(IDC_PORT_LIST), 1);

    backend.SetFocus(IDC_START);
    EXPECT_TRUE(backend.PressKey(vk::kDown));
    EXPECT_TRUE(backend.PressKey(vk::kUp));
    // Up comes twice so that the moves can't cancel out: had the keys reached the list, the
    // selection would end at 0 instead of 1.
    EXPECT_TRUE(backend.PressKey(vk::kUp));
    EXPECT_EQ(backend.ListSelection(IDC_PORT_LIST), 1);
    EXPECT_EQ(backend.FocusId(), IDC_START);
}

TEST_F(BootloaderDlgTest, OtherKeysKeepTheirNormalHandling) {
    backend.FireTimer(1);
    backend.SetFocus(IDC_PORT_LIST);
    EXPECT_FALSE(backend.PressKey(vk::kTab));
    EXPECT_EQ(backend.FocusId(), IDC_START);
    // Space is not swallowed, so it presses the button that Tab has just reached; this needs the
    // timer tick above.
    EXPECT_FALSE(backend.PressKey(vk::kSpace));
    EXPECT_EQ(dlg.startRequests, 1);
}

TEST_F(BootloaderDlgTest, OkDoesNothing) {
    // A dialog normally ends on OK, which would close the window in the middle of its work.
    dlg.SendMessage({MessageKind::Command, kIdOk});
    EXPECT_FALSE(backend.Ended());
}

TEST_F(BootloaderDlgTest, ACloseRequestInReadyEndsTheDialog) {
    backend.RequestClose();
    EXPECT_TRUE(backend.Ended());
    // The close box ends with kIdCancel, whereas Exit in the File menu ends with 0.
    EXPECT_EQ(backend.Result(), kIdCancel);
}

TEST_F(BootloaderDlgTest, ExitInReadyEndsTheDialogWithResultZero) {
    EXPECT_TRUE(backend.ChooseMenuCommand(ID_FILE_EXIT));
    EXPECT_TRUE(backend.Ended());
    EXPECT_EQ(backend.Result(), 0);
}

TEST_F(BootloaderDlgTest, CloseRequestsDuringALoadAreIgnored) {
    // No worker is registered here: the phase shown is enough to refuse.
    dlg.ShowPhase(3);
    backend.RequestClose();
    EXPECT_FALSE(backend.Ended());
    EXPECT_FALSE(backend.ChooseMenuCommand(ID_FILE_EXIT));  // the File menu is greyed
    // Goes past the greyed menu, so the command's handler has to refuse by itself.
    dlg.SendMessage({MessageKind::Command, ID_FILE_EXIT});
    EXPECT_FALSE(backend.Ended());
}

TEST_F(BootloaderDlgTest, CloseAndExitWhileAWorkerIsRegisteredAreIgnored) {
    RegisteredWorker worker(
        dlg.job());  // the first moments of a load: the window still shows Ready
    backend.RequestClose();
    // The window shows Ready, so the menu still takes the command; it is the registered worker
    // that stops the exit.
    EXPECT_TRUE(backend.ChooseMenuCommand(ID_FILE_EXIT));
    EXPECT_FALSE(backend.Ended());
}

TEST_F(BootloaderDlgTest, TheMinimisedWindowDrawsItsIconInTheMiddle) {
    backend.Paint();
    EXPECT_TRUE(backend.DrawnIcons().empty());

    backend.SetMinimized(true);
    backend.Paint();
    EXPECT_EQ(backend.IconBackgroundErasures(), 1);
    ASSERT_EQ(backend.DrawnIcons().size(), 1u);
    ClientSize client = backend.Client();
    // Half of an odd margin is rounded up: a client 101 wide gives (101 - 32 + 1) / 2 = 35.
    EXPECT_EQ(backend.DrawnIcons()[0].x, (client.width - 32 + 1) / 2);
    EXPECT_EQ(backend.DrawnIcons()[0].y, (client.height - 32 + 1) / 2);
    EXPECT_EQ(backend.DrawnIcons()[0].icon, FindIcon(131));
}

TEST_F(BootloaderDlgTest, TheDragIconIsTheWindowIcon) {
    // The message's result is an integer that carries the icon's address, hence the cast back.
    auto icon = dlg.SendMessage({MessageKind::QueryDragIcon});
    EXPECT_EQ(reinterpret_cast<const IconResource*>(icon), FindIcon(131));
}

// Set on the worker's thread and read on the test's. It is global because a worker is a plain
// function that is given only its load.
std::atomic<bool> workerFinished{false};

// Sleeps so that DestroyWindow is called while it still runs. The flag is set before
// EndLoadWorker, since from that call on the waiting side may go ahead.
void SlowWorker(LoadContext& load) {
    SignalWorkerStarted(load.job);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    workerFinished = true;
    EndLoadWorker(load.job);
}

TEST_F(BootloaderDlgTest, DestructionWaitsForTheWorkerToEnd) {
    workerFinished = false;
    dlg.load().startWorker(SlowWorker);
    // TearDown calls DestroyWindow once more, so a repeated call has to be harmless.
    dlg.DestroyWindow();
    EXPECT_TRUE(workerFinished);
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::workerHandle), 0u);
    EXPECT_TRUE(backend.Destroyed());
}

TEST_F(BootloaderDlgTest, ARequestToEndWithNoLoadEndsTheDialogAsExitWould) {
    TerminateDialogs();
    EXPECT_TRUE(backend.Ended());
    EXPECT_EQ(backend.Result(), 0);
    EXPECT_TRUE(backend.MessageBoxes().empty());
}

// Writes its image until its load is asked to stop, then ends as a stopped load does.
void WorkerWritingUntilStopped(LoadContext& load) {
    SignalWorkerStarted(load.job);
    WriteJob(load.job, &LoadJob::phase, LoadPhase::Writing);
    // Bounds the loop if the stop request never comes: the result is then TimedOut and the test
    // fails on the box's text instead of hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!LoadStopRequested(load) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The result is stored before the worker reports its end, so that whoever sees the end finds
    // the result in place.
    SetLoadResult(load.job, LoadStopRequested(load) ? LoadResult::Aborted : LoadResult::TimedOut);
    EndLoadWorker(load.job);
}

// A request to end the process during a command-line load: the load ends as aborted, its box
// is shown, the job is reset (the port closed) and only then does the dialog end.
TEST(BootloaderDlgEnd, ARunningLoadIsStoppedReportedAndResetBeforeTheDialogEnds) {
    // A mark to check at the end: stopping the load this way must not set an exit status.
    exitStatus = -1;
    // Stands before the dialog, whose first timer tick reads these arguments and starts the load
    // without a click.
    test::CommandLineApp app({"Q", "3", "ALLK6M"});
    std::ostringstream out;
    HeadlessBackend backend{out, false};
    test::TestBootloaderDlg dlg(WorkerWritingUntilStopped);
    dlg.Create(backend);
    ASSERT_TRUE(backend.FireTimer(1));
    ASSERT_TRUE(backend.IsTimerRunning(2));

    // Only asks the load to stop. The dialog has to outlive this call, because the report and the
    // reset come from its next poll.
    TerminateDialogs();
    EXPECT_FALSE(backend.Ended()) << "not before the load has been reported";
    // Makes the tick below certain to find the load ended; without the wait it might still see it
    // writing and show no box.
    dlg.load().waitForWorkerEnd();
    ASSERT_TRUE(backend.FireTimer(2));

    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(backend.MessageBoxes()[0].text, "Bootload Error - ABORTED");
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::phase), LoadPhase::Ready);
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::argumentCount), 0) << "the job was reset";
    EXPECT_TRUE(backend.Ended());
    EXPECT_EQ(backend.Result(), 0);
    EXPECT_EQ(exitStatus, -1);
    dlg.DestroyWindow();
}

}  // namespace
}  // namespace vantrel
