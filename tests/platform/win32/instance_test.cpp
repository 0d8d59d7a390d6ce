// The single-instance mutex across processes: a later copy (instance_probe, beside this
// program) finds the mutex of the first and brings the first copy's window forward.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/single_instance.h"
#include "platform/win32/program_path.h"

namespace vantrel::platform {
namespace {

using State = SingleInstance::State;

// A mutex name of this run alone, so that no other copy or test run meets it.
std::string UniqueName(const char* what) {
    return std::string("Vantrel Bootloader test ") + what + " " +
           std::to_string(GetCurrentProcessId());
}

// Runs the probe on `name` (and `title`); the state it found, nothing when it did not run.
std::optional<State> ProbeState(const std::string& name, const std::string& title = {}) {
    std::wstring probe = ProgramPath();
    if (probe.empty()) return std::nullopt;
    probe = probe.substr(0, probe.find_last_of(L"\\/") + 1) + L"instance_probe.exe";
    std::wstring command =
        L"\"" + probe + L"\" \"" + std::wstring(name.begin(), name.end()) + L"\"";
    if (!title.empty()) command += L" \"" + std::wstring(title.begin(), title.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start the probe, error " << GetLastError();
        return std::nullopt;
    }
    // The probe restores a window of this thread: the messages that it sends are served
    // meanwhile, as the first copy's user-interface thread would.
    const ULONGLONG deadline = GetTickCount64() + 30'000;
    while (GetTickCount64() < deadline &&
           MsgWaitForMultipleObjects(1, &process.hProcess, FALSE,
                                     static_cast<DWORD>(deadline - GetTickCount64()),
                                     QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    DWORD status = 100;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (status > 2) return std::nullopt;
    return static_cast<State>(status);
}

TEST(SingleInstance, ALaterProcessIsSecondWhileTheFirstHoldsTheMutexAndFirstAfterwards) {
    const std::string name = UniqueName("processes");
    EXPECT_EQ(ProbeState(name), State::First) << "nobody holds it yet";
    {
        SingleInstance first(name);
        ASSERT_EQ(first.state(), State::First);
        EXPECT_TRUE(first.Diagnostic().empty());
        EXPECT_EQ(ProbeState(name), State::Second);
        EXPECT_EQ(ProbeState(name), State::Second) << "every later copy";
    }
    EXPECT_EQ(ProbeState(name), State::First) << "the mutex went with the first copy";
}

TEST(SingleInstance, ASecondObjectOfTheSameProcessIsSecondToo) {
    const std::string name = UniqueName("objects");
    SingleInstance first(name);
    ASSERT_EQ(first.state(), State::First);
    SingleInstance second(name);
    EXPECT_EQ(second.state(), State::Second);
}

TEST(SingleInstance, AMutexThatCannotBeCreatedIsFailedAndSaysWhy) {
    // A backslash names a namespace, and there is no namespace "NoSuchSpace".
    SingleInstance instance("NoSuchSpace\\Vantrel Bootloader");
    EXPECT_EQ(instance.state(), State::Failed);
    EXPECT_NE(instance.Diagnostic().find("NoSuchSpace\\Vantrel Bootloader"), std::string::npos)
        << instance.Diagnostic();
}

// A minimised top-level window of `windowClass` titled `title`; null where none can be made.
HWND MinimisedWindow(const wchar_t* windowClass, const std::string& title) {
    HWND window =
        CreateWindowExW(0, windowClass, std::wstring(title.begin(), title.end()).c_str(),
                        WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    if (window != nullptr) ShowWindow(window, SW_MINIMIZE);
    return window;
}

// The first copy's window, minimised, is a dialog (as its message boxes are); an Explorer window
// of a folder of the same name, made after it, lies above it. A later copy restores the dialog
// of the exact title, and nothing else.
TEST(SingleInstance, ALaterCopyRestoresTheFirstCopysDialogByItsExactTitle) {
    const std::string name = UniqueName("window");
    const std::string title = "Vantrel Bootloader " + std::to_string(GetCurrentProcessId());
    HWND dialog = MinimisedWindow(L"#32770", title);
    if (dialog == nullptr) GTEST_SKIP() << "no window can be made here";
    HWND folder = MinimisedWindow(L"STATIC", title);
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(IsIconic(dialog));
    ASSERT_TRUE(IsIconic(folder));
    SingleInstance first(name);
    ASSERT_EQ(first.state(), State::First);

    EXPECT_EQ(ProbeState(name, title + "(Revision02)"), State::Second);
    EXPECT_TRUE(IsIconic(dialog)) << "another title brings nothing forward";
    EXPECT_EQ(ProbeState(name, title), State::Second);
    EXPECT_FALSE(IsIconic(dialog)) << "restored";
    EXPECT_TRUE(IsIconic(folder)) << "a window of another class is left alone";
    DestroyWindow(folder);
    DestroyWindow(dialog);
}

}  // namespace
}  // namespace vantrel::platform
