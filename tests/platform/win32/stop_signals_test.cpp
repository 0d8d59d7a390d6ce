// The console events that ask the process to end, through the handler that StopSignals
// installs. Tests call the handler as the system would, on a thread of its own: where a test
// runs without a console (as under Wine without a terminal) the system raises no console event.
#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/win32/console_events.h"
#include "platform/win32/launcher_process.h"
#include "platform/win32/program_path.h"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool Ready(const StopSignals& signals) {
    return WaitForSingleObject(signals.waitable(), 0) == WAIT_OBJECT_0;
}

// The handler on a thread of its own, as the system calls it; what it returned.
BOOL RaiseOnItsOwnThread(DWORD event) {
    BOOL result = FALSE;
    std::thread([&] { result = OnConsoleEvent(event); }).join();
    return result;
}

struct StopEvent {
    DWORD event;
    const char* name;
};

class FirstConsoleEvent : public ::testing::TestWithParam<StopEvent> {};

TEST_P(FirstConsoleEvent, IsNotedAndWakesTheUserInterfaceOnce) {
    StopSignals signals;
    ASSERT_NE(signals.waitable(), StopSignals::kNoWaitable);
    EXPECT_FALSE(StopSignals::Received());
    EXPECT_STREQ(StopSignals::FirstName(), "");
    EXPECT_FALSE(Ready(signals));
    EXPECT_FALSE(signals.take());

    if (GetParam().event == CTRL_CLOSE_EVENT) {
        // The close's handler holds the system's end off until the process has ended by
        // itself, for a few seconds at most.
        std::atomic<bool> returned{false};
        const auto start = Clock::now();
        std::thread handler([&] {
            EXPECT_EQ(OnConsoleEvent(CTRL_CLOSE_EVENT), TRUE);
            returned = true;
        });
        EXPECT_FALSE(signals.waitUntil(Clock::now() + 10s)) << "the request wakes the waiter";
        EXPECT_TRUE(StopSignals::Received());
        std::this_thread::sleep_for(1s);
        EXPECT_FALSE(returned) << "the handler still holds the process";
        handler.join();
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kConsoleCloseGraceMs));
    } else {
        EXPECT_EQ(RaiseOnItsOwnThread(GetParam().event), TRUE) << "handled: the process goes on";
    }

    EXPECT_TRUE(StopSignals::Received());
    EXPECT_STREQ(StopSignals::FirstName(), GetParam().name);
    EXPECT_TRUE(Ready(signals));
    EXPECT_TRUE(signals.take());
    EXPECT_FALSE(signals.take());
    EXPECT_FALSE(Ready(signals)) << "nothing left to wake anyone";
    EXPECT_TRUE(signals.waitUntil(Clock::now() + 20ms));

    // The second request is left to the system's default handling, which ends the process.
    EXPECT_EQ(RaiseOnItsOwnThread(CTRL_C_EVENT), FALSE);
    EXPECT_STREQ(StopSignals::FirstName(), GetParam().name) << "the first one stays named";
}

INSTANTIATE_TEST_SUITE_P(ConsoleEvents, FirstConsoleEvent,
                         ::testing::Values(StopEvent{CTRL_C_EVENT, "CTRL_C_EVENT"},
                                           StopEvent{CTRL_BREAK_EVENT, "CTRL_BREAK_EVENT"},
                                           StopEvent{CTRL_CLOSE_EVENT, "CTRL_CLOSE_EVENT"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleEvents, LogoffAndShutdownAreLeftToTheSystem) {
    StopSignals signals;
    for (DWORD event : {DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
        EXPECT_EQ(RaiseOnItsOwnThread(event), FALSE) << event;
    }
    EXPECT_FALSE(StopSignals::Received());
    EXPECT_FALSE(Ready(signals));
}

TEST(ConsoleEvents, ARequestCutsAWaitShort) {
    StopSignals signals;
    std::thread system([] {
        std::this_thread::sleep_for(50ms);
        OnConsoleEvent(CTRL_C_EVENT);
    });
    const auto start = Clock::now();
    EXPECT_FALSE(signals.waitUntil(start + 10s));
    EXPECT_LT(Clock::now() - start, 5s);
    system.join();
    EXPECT_TRUE(signals.take());
}

// Objects alive at the same time share the one request, and a new first object starts afresh.
TEST(ConsoleEvents, ObjectsAliveTogetherShareOneRequest) {
    {
        StopSignals outer;
        {
            StopSignals inner;
            EXPECT_EQ(inner.waitable(), outer.waitable());
            EXPECT_EQ(RaiseOnItsOwnThread(CTRL_BREAK_EVENT), TRUE);
        }
        EXPECT_TRUE(StopSignals::Received()) << "the outer object still sees it";
        EXPECT_TRUE(outer.take());
    }
    StopSignals next;
    EXPECT_FALSE(StopSignals::Received());
    EXPECT_EQ(RaiseOnItsOwnThread(CTRL_C_EVENT), TRUE) << "a first request again";
}

// Where the test has a console (run on a terminal), the system itself delivers Ctrl-C to the
// handler that StopSignals installed.
TEST(ConsoleEvents, TheSystemsCtrlCReachesTheInstalledHandler) {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
        GTEST_SKIP() << "no console: the system raises no console event here";
    }
    StopSignals signals;
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    EXPECT_FALSE(signals.waitUntil(Clock::now() + 5s));
    EXPECT_STREQ(StopSignals::FirstName(), "CTRL_C_EVENT");
}

// A process that stands for vantrel-bootloader.com: this test program, started suspended so that
// it runs nothing, named in the environment as the launcher names itself, and ended with
// TerminateProcess as a CI time-out or Stop-Process ends the launcher.
class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring own = ProgramPath();
        std::wstring command = L"\"" + own + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessW(own.c_str(), command.data(), nullptr, nullptr, FALSE,
                                   CREATE_SUSPENDED, nullptr, nullptr, &startup, &launcher_))
            << "error " << GetLastError();
        CloseHandle(launcher_.hThread);
    }
    void TearDown() override {
        SetEnvironmentVariableW(kLauncherVariable, nullptr);
        if (launcher_.hProcess == nullptr) return;
        End();
        CloseHandle(launcher_.hProcess);
    }

    void Name(const std::wstring& text) {
        SetEnvironmentVariableW(kLauncherVariable, text.c_str());
    }
    // The variable as the launcher sets it.
    std::wstring Text() const { return LauncherText(launcher_.hProcess, launcher_.dwProcessId); }
    void End() {
        TerminateProcess(launcher_.hProcess, 1);
        WaitForSingleObject(launcher_.hProcess, 10'000);
    }

    PROCESS_INFORMATION launcher_{};
};

TEST_F(Launcher, ItsEndIsARequestWithinASecondAndLeavesTheSecondToTheConsole) {
    Name(Text());
    StopSignals signals;
    EXPECT_TRUE(signals.waitUntil(Clock::now() + 300ms)) << "no request while it runs";

    const auto ended = Clock::now();
    TerminateProcess(launcher_.hProcess, 1);
    EXPECT_FALSE(signals.waitUntil(ended + 5s)) << "the end wakes the waiter";
    EXPECT_LT(Clock::now() - ended, 1s);
    EXPECT_STREQ(StopSignals::FirstName(), "LAUNCHER_ENDED");
    EXPECT_TRUE(signals.take());
    EXPECT_EQ(RaiseOnItsOwnThread(CTRL_C_EVENT), FALSE) << "a Ctrl-C then ends the process";
}

TEST_F(Launcher, ThatEndedBeforeTheProgramWatchedIsARequestAtOnce) {
    Name(Text());
    End();
    StopSignals signals;
    EXPECT_FALSE(signals.waitUntil(Clock::now() + 5s));
    EXPECT_STREQ(StopSignals::FirstName(), "LAUNCHER_ENDED");
}

TEST_F(Launcher, ThatEndsAfterAConsoleEventLeavesThatEventFirst) {
    Name(Text());
    StopSignals signals;
    EXPECT_EQ(RaiseOnItsOwnThread(CTRL_BREAK_EVENT), TRUE);
    End();
    std::this_thread::sleep_for(300ms);
    EXPECT_STREQ(StopSignals::FirstName(), "CTRL_BREAK_EVENT");
    EXPECT_TRUE(signals.take());
    EXPECT_FALSE(signals.take()) << "one request to serve";
}

// Variables that name no launcher of this process: nothing is watched, so the end of the process
// they come near to naming asks nothing.
struct NotALauncher {
    const char* name;
    std::wstring (*text)(const PROCESS_INFORMATION& launcher, HANDLE event);
};

void PrintTo(const NotALauncher& c, std::ostream* out) { *out << c.name; }

std::wstring Number(HANDLE handle) {
    return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
}

class VariableOfNoLauncher : public Launcher, public ::testing::WithParamInterface<NotALauncher> {};

TEST_P(VariableOfNoLauncher, IsNotWatched) {
    // Signalled already, as an ended process is: watched, it would be a request at once.
    const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    const std::wstring text = GetParam().text(launcher_, event);
    if (!text.empty()) Name(text);
    End();
    {
        StopSignals signals;
        EXPECT_TRUE(signals.waitUntil(Clock::now() + 500ms));
        EXPECT_FALSE(StopSignals::Received()) << StopSignals::FirstName();
    }
    CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, VariableOfNoLauncher,
    ::testing::Values(NotALauncher{"None", [](const PROCESS_INFORMATION&,
                                              HANDLE) { return std::wstring(); }},
                      NotALauncher{"NotNumbers", [](const PROCESS_INFORMATION&,
                                                    HANDLE) { return std::wstring(L"launcher"); }},
                      NotALauncher{"HandleAlone", [](const PROCESS_INFORMATION& p,
                                                     HANDLE) { return Number(p.hProcess); }},
                      NotALauncher{"MoreAfterTheId",
                                   [](const PROCESS_INFORMATION& p, HANDLE) {
                                       return LauncherText(p.hProcess, p.dwProcessId) + L" 1";
                                   }},
                      NotALauncher{"AnotherProcessesId",
                                   [](const PROCESS_INFORMATION& p, HANDLE) {
                                       return LauncherText(p.hProcess, GetCurrentProcessId());
                                   }},
                      NotALauncher{"AHandleOfNoProcess",
                                   [](const PROCESS_INFORMATION& p, HANDLE event) {
                                       return LauncherText(event, p.dwProcessId);
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::platform
