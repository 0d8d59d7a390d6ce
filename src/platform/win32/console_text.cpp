#include "platform/console_text.h"

#include <windows.h>

#include <iostream>
#include <ostream>

#include "platform/win32/console_stream_buffer.h"

namespace vantrel::platform {
namespace {

// Whether `handle` is one of a console (a file, a pipe or NUL is not).
bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Gives `stream` a buffer that writes to the console of the standard handle `which`, when it
// is one.
void WriteToConsole(DWORD which, std::ostream& stream) {
    const HANDLE handle = GetStdHandle(which);
    if (!IsConsole(handle)) return;
    // Never deleted: the streams are flushed at exit after every static object has gone.
    stream.rdbuf(new ConsoleStreamBuffer(handle));
}

}  // namespace

void UseUnicodeConsole() {
    WriteToConsole(STD_OUTPUT_HANDLE, std::cout);
    WriteToConsole(STD_ERROR_HANDLE, std::cerr);
}

}  // namespace vantrel::platform
