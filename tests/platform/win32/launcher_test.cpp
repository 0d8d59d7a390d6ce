// The console launcher in front of a program of the windows subsystem, as vantrel-bootloader.com
// is in front of vantrel-bootloader.exe: launcher_probe.exe (launcher_probe.cpp), started by itself
// and through launcher_probe.com, each with its output on a pipe.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/program_path.h"
#include "platform/win32/system_text.h"
#include "support/windows_process.h"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// This program's folder, ending in its separator.
std::wstring OwnFolder() {
    const std::wstring path = ProgramPath();
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// A program started with its output on a pipe, which a thread of its own reads until every
// writer has closed it: the program and every program that it handed the pipe on to.
class Started {
public:
    explicit Started(const std::wstring& commandLine) {
        HANDLE writer = nullptr;
        if (!CreatePipe(&reader_, &writer, nullptr, 0)) {
            ADD_FAILURE() << "no pipe, error " << GetLastError();
            return;
        }
        if (!test::StartWithOutput(commandLine, writer, process_)) {
            ADD_FAILURE() << "cannot start " << Utf8(commandLine) << ", error " << GetLastError();
        }
        CloseHandle(writer);
        if (process_.hThread != nullptr) CloseHandle(process_.hThread);
        reading_ = std::thread([this] { Read(); });
    }
    ~Started() {
        if (process_.hProcess != nullptr) {
            TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
        }
        // The probe ends by itself within a minute, which ends the pipe.
        if (reading_.joinable()) reading_.join();
        if (reader_ != nullptr) CloseHandle(reader_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    HANDLE process() const { return process_.hProcess; }

    // Whether `text` came within `timeout`.
    bool waitFor(const std::string& text, Clock::duration timeout) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, timeout, [&] {
            return output_.find(text) != std::string::npos || ended_.has_value();
        }) && output_.find(text) != std::string::npos;
    }
    // When the output ended, if it did within `timeout`.
    std::optional<Clock::time_point> waitForEnd(Clock::duration timeout) {
        std::unique_lock hold(lock_);
        changed_.wait_for(hold, timeout, [&] { return ended_.has_value(); });
        return ended_;
    }
    // The output so far, its lines ended by "\n".
    std::string output() const {
        std::lock_guard hold(lock_);
        return output_;
    }
    // The started program's exit status, once it has ended within 20 s.
    std::optional<DWORD> status() const {
        DWORD status = 0;
        if (WaitForSingleObject(process_.hProcess, 20'000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process_.hProcess, &status)) {
            return std::nullopt;
        }
        return status;
    }

private:
    void Read() {
        char chunk[256];
        DWORD read = 0;
        while (reader_ != nullptr && ReadFile(reader_, chunk, sizeof chunk, &read, nullptr) &&
               read > 0) {
            std::lock_guard hold(lock_);
            for (DWORD index = 0; index < read; ++index) {
                if (chunk[index] != '\r') output_ += chunk[index];
            }
            changed_.notify_all();
        }
        std::lock_guard hold(lock_);
        ended_ = Clock::now();
        changed_.notify_all();
    }

    HANDLE reader_ = nullptr;
    PROCESS_INFORMATION process_{};
    std::thread reading_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::string output_;
    std::optional<Clock::time_point> ended_;
};

// The lines that the probe wrote for its arguments, without their "argument ".
std::vector<std::string> ArgumentLines(const std::string& output) {
    std::vector<std::string> arguments;
    const std::string mark = "argument ";
    for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at)) {
        const std::size_t end = output.find('\n', at);
        arguments.push_back(output.substr(at + mark.size(), end - at - mark.size()));
        at = end;
    }
    return arguments;
}

struct ArgumentCase {
    const char* name;
    std::wstring arguments;  // the command line after the program
    std::vector<std::string> read;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class ProbeArguments : public ::testing::TestWithParam<std::tuple<ArgumentCase, const wchar_t*>> {};

TEST_P(ProbeArguments, AreReadFromTheWideCommandLine) {
    const auto& [param, extension] = GetParam();
    Started probe(L"\"" + OwnFolder() + L"launcher_probe." + extension + L"\" " + param.arguments);
    EXPECT_EQ(probe.status(), 0u) << probe.output();
    probe.waitForEnd(20s);
    EXPECT_EQ(ArgumentLines(probe.output()), param.read) << probe.output();
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, ProbeArguments,
    ::testing::Combine(
        ::testing::Values(
            ArgumentCase{"LettersTheAnsiCodePageLacks",
                         L"\u0141ukasz \u03A9\u03BC\u03AD\u03B3\u03B1 \u6771\u4EAC",
                         {"\xC5\x81ukasz", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1",
                          "\xE6\x9D\xB1\xE4\xBA\xAC"}},
            // Doubled quotes inside quotes: the C runtime reads one quote and stays inside, the
            // system's CommandLineToArgvW leaves the quotes there and then ends the argument at
            // the blank. The runtime's split is the one kept; where the two counted otherwise,
            // the ANSI line was taken, and "Ł" lost.
            ArgumentCase{"DoubledQuotesInsideQuotes",
                         L"\u0141ukasz \"a\"\"b c\"",
                         {"\xC5\x81ukasz", "a\"b c"}},
            // On Windows best fit makes plain quotes of them in the ANSI line.
            ArgumentCase{"FullWidthQuotes",
                         L"\"\u0141ukasz\" \uFF02x y\uFF02",
                         {"\xC5\x81ukasz", "\xEF\xBC\x82x", "y\xEF\xBC\x82"}}),
        ::testing::Values(L"exe", L"com")),
    [](const auto& info) {
        const std::wstring extension = std::get<1>(info.param);
        return std::get<0>(info.param).name + std::string("_") +
               std::string(extension.begin(), extension.end());
    });

// A path that does not fit the room first given is read again with more, until it fits whole: a
// program whose folder takes its path past MAX_PATH is found as well. (Wine starts no program
// from such a folder, so the room is made small here instead.)
TEST(ProgramPath, IsReadWholeWhateverRoomItStartsWith) {
    std::wstring whole(32'768, L'\0');
    whole.resize(GetModuleFileNameW(nullptr, whole.data(), static_cast<DWORD>(whole.size())));
    ASSERT_FALSE(whole.empty());
    for (std::size_t room : {std::size_t{1}, std::size_t{7}, whole.size(), whole.size() + 1}) {
        EXPECT_EQ(ProgramPath(room), whole) << room;
    }
}

TEST(LauncherEnded, TheProgramBehindItStopsWithinASecond) {
    Started probe(L"\"" + OwnFolder() + L"launcher_probe.com\" --stop");
    ASSERT_TRUE(probe.waitFor("waiting\n", 20s)) << probe.output();
    const auto ended = Clock::now();
    // As a CI time-out or Stop-Process ends it: nothing of the launcher runs any more.
    ASSERT_TRUE(TerminateProcess(probe.process(), 1));
    const auto programEnded = probe.waitForEnd(10s);
    ASSERT_TRUE(programEnded.has_value()) << "the program runs on: " << probe.output();
    EXPECT_LT(*programEnded - ended, 1s);
    EXPECT_NE(probe.output().find("waiting\nstopped by LAUNCHER_ENDED\n"), std::string::npos)
        << probe.output();
}

}  // namespace
}  // namespace vantrel::platform
