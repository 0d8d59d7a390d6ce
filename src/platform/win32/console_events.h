#pragma once

#include <windows.h>

// The console control handler behind StopSignals on Windows, for the tests: a console event
// cannot be raised where a test runs without a console.
namespace vantrel::platform {

// How long the handler of the console's close holds off the system's end of the process, so
// that the user-interface thread can stop the load and the process end by itself. The system
// gives a close handler about five seconds.
inline constexpr DWORD kConsoleCloseGraceMs = 5000;

// CTRL_C_EVENT, CTRL_BREAK_EVENT and CTRL_CLOSE_EVENT are a request that the process end. The
// first is noted (TRUE: handled); for CTRL_CLOSE_EVENT the handler then waits up to
// kConsoleCloseGraceMs, ended early by the process's own end. A second request, and every other
// event, gets FALSE: the system's default handling ends the process at once.
BOOL WINAPI OnConsoleEvent(DWORD event);

}  // namespace vantrel::platform
