// vantrel-bootloader.com: the console face of vantrel-bootloader.exe, beside it. The .exe is a
// program of the windows subsystem, so that Explorer and the Start menu open no console for it;
// but cmd does not wait for such a program typed at its prompt, nor set %ERRORLEVEL% from it.
// cmd and PowerShell take the .com before the .exe for a name typed without its extension
// (PATHEXT), and this console program runs the .exe with the same arguments and standard
// handles, waits for it and ends with its exit status. Should this process be ended first (a
// CI time-out or Stop-Process ends it with TerminateProcess), the .exe sees it through the
// handle to this process that it inherits, and ends its load as stopped.
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/win32/launcher_process.h"
#include "platform/win32/program_path.h"
#include "platform/win32/system_text.h"

namespace {

// The program once started; read by the console's handler, on a thread of its own.
std::atomic<HANDLE> program = nullptr;

// Ctrl-C and Ctrl-Break reach the program too, on the console it shares: it stops its load
// and ends with its own status, which this waits for. When the console closes the system ends
// this process once the handler returns: it waits for the program meanwhile, which has its own
// time to record the stop.
BOOL WINAPI WaitForProgram(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    if (const HANDLE started = program.load(); started != nullptr) {
        WaitForSingleObject(started, INFINITE);
    }
    return FALSE;
}

// The program beside this file: the same name with the extension .exe.
std::wstring ProgramBeside(std::wstring path) {
    const auto name = path.find_last_of(L"\\/");
    const auto dot = path.find_last_of(L'.');
    if (dot != std::wstring::npos && (name == std::wstring::npos || dot > name)) path.resize(dot);
    return path + L".exe";
}

// The command line after its first argument, as the system gave it, blanks and quotes as they
// were. The first argument ends at the first blank outside quotes, as the C runtime reads it.
const wchar_t* ArgumentsAfterFirst(const wchar_t* line) {
    bool quoted = false;
    for (; *line != L'\0'; ++line) {
        if (*line == L'"') {
            quoted = !quoted;
        } else if (!quoted && (*line == L' ' || *line == L'\t')) {
            break;
        }
    }
    return line;
}

// Writes `line` to standard error: to a console as its characters, whatever the console's code
// page; to a file or a pipe in UTF-8, as the program writes.
void ComplainOnStandardError(const std::wstring& line) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(error, &mode)) {
        WriteConsoleW(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    } else {
        const std::string text = vantrel::platform::Utf8(line);
        WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

// Names this process to the program in its environment, by a handle that the program inherits
// and that can only wait for this process's end and ask for its id. Without one, no variable
// (nor one this process inherited) reaches the program.
void OfferOwnEnd() {
    HANDLE own = nullptr;
    const bool made =
        DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &own,
                        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0) != FALSE;
    SetEnvironmentVariableW(
        vantrel::platform::kLauncherVariable,
        made ? vantrel::platform::LauncherText(own, GetCurrentProcessId()).c_str() : nullptr);
}

}  // namespace

int main() {
    // The DLLs that anything loads by name later, from System32 alone: never from this folder.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    const std::wstring target = ProgramBeside(vantrel::platform::ProgramPath());
    std::wstring commandLine = L"\"" + target + L"\"" + ArgumentsAfterFirst(GetCommandLineW());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The handles go to the program as they are: a console, a file, a pipe.
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    SetConsoleCtrlHandler(WaitForProgram, TRUE);
    OfferOwnEnd();

    PROCESS_INFORMATION started{};
    if (!CreateProcessW(target.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &started)) {
        const DWORD error = GetLastError();
        ComplainOnStandardError(
            L"vantrel-bootloader: cannot start " + target + L": " +
            vantrel::platform::Utf16(vantrel::platform::SystemErrorText(error)) + L"\r\n");
        return -1;
    }
    CloseHandle(started.hThread);
    program = started.hProcess;
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    return static_cast<int>(status);
}
