#pragma once

#include <windows.h>

#include <string>

namespace vantrel::test {

// Starts `commandLine` (its program found as CreateProcess finds it) with standard output and
// standard error on `output`, which it inherits, and this program's standard input. False, with
// the system's error code in GetLastError(), when it did not start.
inline bool StartWithOutput(std::wstring commandLine, HANDLE output, PROCESS_INFORMATION& started) {
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    started = {};
    return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &started) != FALSE;
}

}  // namespace vantrel::test
