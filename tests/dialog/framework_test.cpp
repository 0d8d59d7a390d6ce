/*
 * Drives dialogs through a headless backend: the tests inject clicks, keys, menu commands and
 * timer ticks, then check which handlers ran and whether the dialog ended, and with what result.
 * PlainDialog is the dialog under test and records its handler calls in order. The application
 * test takes the full path instead, from Run through InitInstance into a modal loop on a backend
 * that the platform object creates. The signal tests send real signals to their own process, so a
 * StopSignals object has to exist before the first one is sent.
 */
#include "dialog/framework.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "dialog/headless_backend.h"
#include "platform/stop_signals.h"
#include "res/resource.h"
#include "res/resources.h"

namespace vantrel::dialog {
namespace {

using namespace res;
using platform::StopSignals;

// A dialog on the main template with the framework's default behaviour and a few handlers.
class PlainDialog : public CDialogEx {
public:
    PlainDialog() : CDialogEx(*FindDialog(IDD_BOOTLOADER_DIALOG)) {}

    std::vector<std::string> calls;
    int ticksToEnd = 3;

protected:
    const MessageMap& GetMessageMap() const override {
        using D = PlainDialog;
        // Built on first use and shared by all instances; it holds member function pointers and no
        // state of any one dialog.
        static const MessageMap map = {
            OnCommand(ID_FILE_EXIT, &D::OnExit),
            OnClicked(IDC_START, &D::OnStart),
            OnTimerMessage(&D::OnTick),
        };
        return map;
    }
    bool OnInitDialog() override {
        CDialogEx::OnInitDialog();
        // Enabling the port list makes it the first enabled tab stop, which the focus test and the
        // Enter tests rely on.
        GetDlgItem(IDC_PORT_LIST)->EnableWindow(true);
        GetDlgItem(IDC_START)->EnableWindow(true);
        SetTimer(1, 1);
        return true;
    }
    void OnExit() { calls.push_back("exit"); }
    void OnStart() { calls.push_back("start"); }
    void OnTick(unsigned id) {
        calls.push_back("tick " + std::to_string(id));
        // Starting from 3, the third tick ends the dialog with result 5. The counter passes zero
        // only once, so later ticks would not end it again.
        if (--ticksToEnd == 0) EndDialog(5);
    }
};

class FrameworkTest : public ::testing::Test {
protected:
    // Create opens the dialog without running its loop. Timer 1 is set but does not tick by
    // itself, so the recorded calls are just those a test causes.
    void SetUp() override { dialog.Create(backend); }
    void TearDown() override { dialog.DestroyWindow(); }

    std::ostringstream out;
    // The order of these members matters: the backend refers to the stream, and the dialog is
    // destroyed before the backend it was created on.
    HeadlessBackend backend{out, false};
    PlainDialog dialog;
};

TEST_F(FrameworkTest, TheMessageMapSelectsHandlersByKindAndId) {
    EXPECT_TRUE(backend.ChooseMenuCommand(ID_FILE_EXIT));
    EXPECT_TRUE(backend.ChooseMenuCommand(ID_HELP_ABOUT));  // no handler: default, nothing
    EXPECT_TRUE(backend.Click(IDC_START));
    // The long period plays no part, as FireTimer delivers the tick at once. The map entry for
    // timers names no id, so the handler receives 7; timer 8 was never set and is refused.
    backend.SetTimer(7, 1000);
    EXPECT_TRUE(backend.FireTimer(7));
    EXPECT_FALSE(backend.FireTimer(8));
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"exit", "start", "tick 7"}));
    EXPECT_FALSE(backend.Ended());
}

TEST_F(FrameworkTest, TheFirstEnabledTabStopGetsTheFocus) {
    EXPECT_EQ(backend.FocusId(), IDC_PORT_LIST);
}

TEST_F(FrameworkTest, EnterClicksTheFocusedButton) {
    backend.SetFocus(IDC_START);
    EXPECT_TRUE(backend.PressKey(vk::kReturn));
    EXPECT_EQ(dialog.calls, std::vector<std::string>{"start"});
    EXPECT_FALSE(backend.Ended());
}

TEST_F(FrameworkTest, EnterElsewhereEndsTheDialogWithOk) {
    // The focus is on the port list, not on a button, so Enter falls through to the default OK.
    EXPECT_TRUE(backend.PressKey(vk::kReturn));
    EXPECT_TRUE(backend.Ended());
    EXPECT_EQ(backend.Result(), kIdOk);
}

TEST_F(FrameworkTest, EscapeEndsTheDialogWithCancel) {
    EXPECT_TRUE(backend.PressKey(vk::kEscape));
    EXPECT_TRUE(backend.Ended());
    EXPECT_EQ(backend.Result(), kIdCancel);
}

TEST_F(FrameworkTest, TheCloseBoxEndsTheDialogWithCancel) {
    backend.RequestClose();
    EXPECT_TRUE(backend.Ended());
    EXPECT_EQ(backend.Result(), kIdCancel);
}

TEST_F(FrameworkTest, AModalRunWithNothingLeftToHappenEnds) {
    // Timer 1 is the only thing that could still happen. With it, the run would end with 5 after
    // three ticks; without it, the loop has to return rather than wait for ever.
    backend.KillTimer(1);
    EXPECT_EQ(dialog.RunModalLoop(), kIdCancel);
}

TEST_F(FrameworkTest, DisabledControlsAndGreyedMenusDeliverNothing) {
    backend.Enable(IDC_START, false);
    backend.EnableMenuPopup(0, false);
    EXPECT_FALSE(backend.Click(IDC_START));
    EXPECT_FALSE(backend.ChooseMenuCommand(ID_FILE_EXIT));
    EXPECT_TRUE(dialog.calls.empty());
}

class TestPlatform : public DialogPlatform {
public:
    std::unique_ptr<DialogBackend> CreateBackend() override {
        auto backend = std::make_unique<HeadlessBackend>(out, false);
        // The caller owns the backend. This pointer only observes it and is valid no longer than
        // the caller keeps it.
        created = backend.get();
        return backend;
    }
    std::ostringstream out;
    HeadlessBackend* created = nullptr;
};

class TestApp : public CWinApp {
public:
    int dialogResult = -100;
    std::vector<std::string> calls;

protected:
    bool InitInstance() override {
        PlainDialog modal;
        m_pMainWnd = &modal;
        dialogResult = modal.DoModal();
        // The dialog lives on this function's stack, so its record is copied out and the main
        // window pointer cleared before it goes.
        calls = modal.calls;
        m_pMainWnd = nullptr;
        return false;
    }
    // The dialog's 5 becomes 105. Had the dialog never run, the initial -100 would give 0, so the
    // two cases cannot be confused.
    int ExitInstance() override { return dialogResult + 100; }
};

TEST(CWinAppTest, RunsTheModalDialogUntilItEndsAndExitsWithExitInstance) {
    TestPlatform platform;
    TestApp app;
    char name[] = "vantrel-bootloader";
    char* argv[] = {name, nullptr};
    // Constructing the application object already registers it, before Run is called.
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(app.Run(platform, 1, argv), 105);
    EXPECT_EQ(app.dialogResult, 5);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"tick 1", "tick 1", "tick 1"}));
    EXPECT_EQ(app.ArgumentCount(), 1);
}

// The first stop signal is only noted: the pipe wakes the user-interface thread, once.
TEST(StopSignals, TheFirstSignalIsNotedAndWakesTheUserInterfaceOnce) {
    StopSignals signals;
    ASSERT_NE(signals.waitable(), StopSignals::kNoWaitable);
    EXPECT_FALSE(StopSignals::Received());
    EXPECT_FALSE(signals.take());

    // With no other thread to take it, a signal sent to the own process is delivered before kill
    // returns, so the checks below need not wait.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);

    EXPECT_TRUE(StopSignals::Received());
    pollfd ready{signals.waitable(), POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 0), 1);
    EXPECT_TRUE(signals.take());
    // Taking the signal also empties the pipe, so it is reported once and the poll below finds
    // nothing.
    EXPECT_FALSE(signals.take());
    EXPECT_EQ(::poll(&ready, 1, 0), 0) << "nothing left to wake anyone";
}

TEST(StopSignalsDeathTest, ASecondSignalEndsTheProcessAtOnce) {
    // This style starts the test program afresh for each death test instead of continuing in a
    // forked copy, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        // The process must die from the second signal, whichever kind it is, even though the first
        // was SIGTERM. Exit code 1 means the first was not noted and 0 that the second was
        // survived; either fails the expectation.
        EXPECT_EXIT(
            {
                StopSignals signals;
                ::kill(::getpid(), SIGTERM);
                if (!StopSignals::Received()) std::_Exit(1);
                ::kill(::getpid(), number);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(number), "");
    }
}

// A signal while a dialog runs on the headless backend ends every open dialog, the one whose
// loop runs and the one behind it, by their default handling.
TEST(StopSignals, ASignalEndsEveryOpenHeadlessDialog) {
    StopSignals signals;
    std::ostringstream out;
    HeadlessBackend outerBackend{out, false};
    HeadlessBackend innerBackend{out, false};
    // Only the outer backend watches for signals. The dialog on the inner one has no loop running
    // and must be ended all the same.
    outerBackend.ServeStopSignals(&signals);
    PlainDialog behind;
    PlainDialog running;
    behind.Create(innerBackend);
    running.Create(outerBackend);
    running.ticksToEnd = 1'000'000;  // a tick every millisecond, never ending by itself
    std::thread sender([] {
        // The pause lets the modal loop start first, so the signal normally arrives while it is
        // running.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(::getpid(), SIGINT);
    });

    // Cancel shows that the signal ended the loop; the tick handler would have given 5.
    EXPECT_EQ(outerBackend.RunModal(), kIdCancel);
    sender.join();

    EXPECT_TRUE(innerBackend.Ended());
    EXPECT_EQ(innerBackend.Result(), kIdCancel);
    running.DestroyWindow();
    behind.DestroyWindow();
}

}  // namespace
}  // namespace vantrel::dialog
