#include "platform/terminal.h"

#include <windows.h>

namespace vantrel::platform {
namespace {

// The visible window of the console on standard error; nothing when it is no console.
bool ConsoleWindow(SMALL_RECT& window) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return false;
    window = info.srWindow;
    return true;
}

}  // namespace

bool StandardErrorIsTerminal() {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (error == nullptr || error == INVALID_HANDLE_VALUE || !GetConsoleMode(error, &mode)) {
        return false;
    }
    // The redrawn line and table move the cursor with escape sequences, which a console
    // carries out only with virtual-terminal processing on; a console that cannot turn it on
    // gets the lines of a log instead.
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    return SetConsoleMode(error,
                          mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int StandardErrorColumns() {
    SMALL_RECT window{};
    if (ConsoleWindow(window) && window.Right >= window.Left) return window.Right - window.Left + 1;
    return 80;
}

int StandardErrorLines() {
    SMALL_RECT window{};
    if (ConsoleWindow(window) && window.Bottom >= window.Top) return window.Bottom - window.Top + 1;
    return 24;
}

}  // namespace vantrel::platform
