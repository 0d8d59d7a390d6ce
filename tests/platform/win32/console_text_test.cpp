// UTF-8 on a Windows console: what the console holds after the program's streams have written
// to it, read back character by character; and the bytes that reach a pipe instead.
#include "platform/console_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/console_stream_buffer.h"
#include "platform/win32/program_path.h"
#include "platform/win32/system_text.h"
#include "support/windows_process.h"

namespace vantrel::platform {
namespace {

const std::wstring kText = L"J\u00FCrgen \u2013 \u03A9\u03BC\u03AD\u03B3\u03B1 \u6771\u4EAC";

HANDLE NewScreen() {
    return CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     CONSOLE_TEXTMODE_BUFFER, nullptr);
}

// A screen buffer of its own on the process's console, with virtual-terminal processing on as
// terminal.cpp turns it on. Under Wine without a terminal the process has a console that gives
// none: it is replaced by a console window (on the test's own display).
class ConsoleScreen : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = NewScreen();
        if (screen_ == INVALID_HANDLE_VALUE) {
            FreeConsole();
            AllocConsole();
            screen_ = NewScreen();
        }
        ASSERT_NE(screen_, INVALID_HANDLE_VALUE) << "no console screen, error " << GetLastError();
        DWORD mode = 0;
        ASSERT_TRUE(GetConsoleMode(screen_, &mode));
        SetConsoleMode(screen_,
                       mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_, &info));
        width_ = static_cast<DWORD>(info.dwSize.X);
    }
    void TearDown() override {
        if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
    }

    // The first `count` characters of the screen, line after line.
    std::wstring Shown(DWORD count) const {
        std::wstring text(count, L'\0');
        DWORD read = 0;
        EXPECT_TRUE(ReadConsoleOutputCharacterW(screen_, text.data(), count, {0, 0}, &read));
        text.resize(read);
        return text;
    }

    // The first line of the screen, without the blanks after its text.
    std::wstring FirstLine() const {
        std::wstring line = Shown(width_);
        line.erase(line.find_last_not_of(L' ') + 1);
        return line;
    }

    HANDLE screen_ = INVALID_HANDLE_VALUE;
    DWORD width_ = 0;
};

struct Writes {
    const char* name;
    std::vector<std::string> pieces;
    std::wstring shown;
};

class ConsoleWrites : public ConsoleScreen, public ::testing::WithParamInterface<Writes> {};

TEST_P(ConsoleWrites, ShowTheCharactersTheBytesEncode) {
    ConsoleStreamBuffer buffer(screen_);
    std::ostream stream(&buffer);
    for (const auto& piece : GetParam().pieces) {
        stream << piece;
        stream.flush();
    }
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(FirstLine(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, ConsoleWrites,
    ::testing::Values(Writes{"Whole",
                             {"J\xC3\xBCrgen \xE2\x80\x93 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 "
                              "\xE6\x9D\xB1\xE4\xBA\xAC"},
                             kText},
                      Writes{"SplitInsideCharacters",
                             {"J\xC3", "\xBCrgen \xE2", "\x80",
                              "\x93 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE", "\xB1 \xE6\x9D",
                              "\xB1\xE4", "\xBA", "\xAC"},
                             kText},
                      // A character outside the basic plane, in four writes: two UTF-16 units.
                      Writes{"ByteByByteBeyondTheBasicPlane",
                             {"<", "\xF0", "\x9F", "\x98", "\x80", ">"},
                             L"<\U0001F600>"},
                      Writes{"AByteOfNoSequence", {"a\xFFz"}, L"a\uFFFDz"},
                      Writes{"AContinuationWithoutLead", {"a\x80", "z"}, L"a\uFFFDz"},
                      // The start of a sequence that the next write does not go on with.
                      Writes{"ALeadCutOff", {"a\xCE", "z"}, L"a\uFFFDz"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleScreen, EscapeSequencesReachTheConsoleIntact) {
    ConsoleStreamBuffer buffer(screen_);
    std::ostream stream(&buffer);
    // Back to the first column, and over the first character.
    stream << "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1\x1B[1G"
           << "\xC3\xBC" << std::flush;
    // Windows carries the sequence out; Wine's console window shows its characters instead.
    // Either way none of it is lost or changed on the way.
    EXPECT_THAT(FirstLine(), ::testing::AnyOf(L"\u00FC\u03BC\u03AD\u03B3\u03B1",
                                              L"\u03A9\u03BC\u03AD\u03B3\u03B1\x1B[1G\u00FC"));
}

TEST_F(ConsoleScreen, ALineEndsInCarriageReturnAndLineFeed) {
    // Without processed output the console shows control characters as they come, so the line
    // end that reaches it can be read back.
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(screen_, &mode));
    ASSERT_TRUE(SetConsoleMode(
        screen_, mode & ~DWORD{ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING}));
    ConsoleStreamBuffer buffer(screen_);
    std::ostream stream(&buffer);
    stream << "\xCE\xA9\n\xCE\xBC" << std::flush;
    EXPECT_EQ(FirstLine(), L"\u03A9\r\n\u03BC");
}

TEST_F(ConsoleScreen, WritesFromSeveralThreadsEachArriveWhole) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 50;
    ConsoleStreamBuffer buffer(screen_);
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kThreads; ++writer) {
        writers.emplace_back([&buffer] {
            std::ostream stream(&buffer);
            for (int time = 0; time < kWrites; ++time) stream << "\xCE\xA9\xCE\xBC" << std::flush;
        });
    }
    for (auto& writer : writers) writer.join();
    std::wstring expected;
    for (int time = 0; time < kThreads * kWrites; ++time) expected += L"\u03A9\u03BC";
    // Read from the screen's first line on, over the lines they fill.
    EXPECT_EQ(Shown(static_cast<DWORD>(expected.size())), expected);
}

// The probe beside this program: console_text_probe.exe, or the console launcher in front of it
// (console_text_probe.com).
std::wstring Probe(const std::string& extension) {
    const std::wstring path = ProgramPath();
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"console_text_probe." +
           std::wstring(extension.begin(), extension.end());
}

// Runs `program` with standard output and error on `output`; whether it ran to its end.
bool RunProgram(const std::wstring& program, HANDLE output) {
    PROCESS_INFORMATION started;
    if (!test::StartWithOutput(L"\"" + program + L"\"", output, started)) {
        ADD_FAILURE() << "cannot start the program, error " << GetLastError();
        return false;
    }
    CloseHandle(started.hThread);
    const bool ended = WaitForSingleObject(started.hProcess, 20000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hProcess);
    return ended;
}

class ProgramOnConsole : public ConsoleScreen, public ::testing::WithParamInterface<std::string> {};

TEST_P(ProgramOnConsole, ShowsItsTextAsTheCharactersItIs) {
    ASSERT_TRUE(RunProgram(Probe(GetParam()), screen_));
    EXPECT_EQ(FirstLine(), kText + L"\uFFFD!");
}

class ProgramOnPipe : public ::testing::TestWithParam<std::string> {};

// What `program` writes to a pipe, when it ran to its end.
std::optional<std::string> RunOnPipe(const std::wstring& program) {
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (!CreatePipe(&reader, &writer, nullptr, 0)) return std::nullopt;
    const bool ran = RunProgram(program, writer);
    CloseHandle(writer);
    std::string bytes;
    char chunk[256];
    DWORD read = 0;
    while (ReadFile(reader, chunk, sizeof chunk, &read, nullptr) && read > 0) {
        bytes.append(chunk, read);
    }
    CloseHandle(reader);
    if (!ran) return std::nullopt;
    return bytes;
}

TEST_P(ProgramOnPipe, WritesTheUtf8BytesUnchanged) {
    EXPECT_EQ(RunOnPipe(Probe(GetParam())),
              "J\xC3\xBCrgen \xE2\x80\x93 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 "
              "\xE6\x9D\xB1\xE4\xBA\xAC\xFF!");
}

// Started itself (as by a program that hands it its handles), and through the console launcher.
INSTANTIATE_TEST_SUITE_P(Started, ProgramOnConsole, ::testing::Values("exe", "com"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Started, ProgramOnPipe, ::testing::Values("exe", "com"),
                         [](const auto& info) { return info.param; });

// The launcher's own line when the program beside it is missing: a copy of it alone, in a folder
// whose name is not ASCII.
class LauncherAlone : public ConsoleScreen {
protected:
    void SetUp() override {
        ConsoleScreen::SetUp();
        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        folder_ =
            std::wstring(temporary) + L"J\u00FCrgen-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
        launcher_ = folder_ + L"\\launcher.com";
        ASSERT_TRUE(CopyFileW(Probe("com").c_str(), launcher_.c_str(), TRUE));
    }
    void TearDown() override {
        DeleteFileW(launcher_.c_str());
        RemoveDirectoryW(folder_.c_str());
        ConsoleScreen::TearDown();
    }

    std::wstring folder_;
    std::wstring launcher_;
};

TEST_F(LauncherAlone, NamesTheMissingProgramOnTheConsoleAsItsCharacters) {
    ASSERT_TRUE(RunProgram(launcher_, screen_));
    const std::wstring shown = Shown(4 * width_);
    EXPECT_NE(shown.find(L"cannot start " + folder_ + L"\\launcher.exe: "), std::wstring::npos)
        << "the console shows: " << Utf8(shown);
}

TEST_F(LauncherAlone, NamesTheMissingProgramOnAPipeInUtf8) {
    const auto bytes = RunOnPipe(launcher_);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(
        bytes->rfind("vantrel-bootloader: cannot start " + Utf8(folder_) + "\\launcher.exe: ", 0),
        0u)
        << *bytes;
    EXPECT_TRUE(bytes->ends_with("\r\n")) << *bytes;
}

}  // namespace
}  // namespace vantrel::platform
