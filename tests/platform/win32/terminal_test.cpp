// Standard error as a terminal on Windows: a console, with virtual-terminal processing turned
// on for the redrawn line and table, and its visible window's size.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace vantrel::platform {
namespace {

bool StandardErrorIsConsole() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

TEST(Terminal, AConsoleGetsVirtualTerminalProcessingAndGivesItsWindowsSize) {
    if (!StandardErrorIsConsole()) GTEST_SKIP() << "standard error is no console here";
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(error, &mode));
    ASSERT_TRUE(SetConsoleMode(error, mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING}));

    EXPECT_TRUE(StandardErrorIsTerminal());
    ASSERT_TRUE(GetConsoleMode(error, &mode));
    EXPECT_NE(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(error, &info));
    EXPECT_EQ(StandardErrorColumns(), info.srWindow.Right - info.srWindow.Left + 1);
    EXPECT_EQ(StandardErrorLines(), info.srWindow.Bottom - info.srWindow.Top + 1);
}

TEST(Terminal, AnythingElseIsNoTerminalOfTheDefaultSize) {
    if (StandardErrorIsConsole()) GTEST_SKIP() << "standard error is a console here";
    EXPECT_FALSE(StandardErrorIsTerminal());
    EXPECT_EQ(StandardErrorColumns(), 80);
    EXPECT_EQ(StandardErrorLines(), 24);
}

}  // namespace
}  // namespace vantrel::platform
