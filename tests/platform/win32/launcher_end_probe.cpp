// Ends a console launcher as a CI time-out or Stop-Process ends it, for the end-to-end test of
// vantrel-bootloader.com: runs the command line after its first argument with its output on a
// pipe, which it copies to its own standard output; half a second after the text of its first
// argument has come there (inside the wait that follows it: a read of the line takes up to a
// second), ends the started program (the launcher) with TerminateProcess. It then waits for the
// program that the launcher had started and writes
//   launcher ended at <UTC time>; its program ended <ms> ms later with status <status>
// (the time as the load records write theirs, the status as a signed number) and the last line of
// the load records (%LOCALAPPDATA%\vantrel-bootloader\loads.jsonl). Ends with 0 once it has
// written them, 1 when it could not (the line on standard error says why).
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "support/windows_process.h"

namespace {

using Clock = std::chrono::steady_clock;

int Fail(const std::string& why) {
    std::cerr << "launcher_end_probe: " << why << ", error " << GetLastError() << std::endl;
    return 1;
}

// The command line after the first two arguments (this program's name and the text), as given.
const wchar_t* CommandAfterTwo(const wchar_t* line) {
    for (int argument = 0; argument < 2; ++argument) {
        bool quoted = false;
        for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
            if (*line == L'"') quoted = !quoted;
        }
        while (*line == L' ' || *line == L'\t') ++line;
    }
    return line;
}

// The process that `parent` started, opened to wait for it and end it; null when there is none.
HANDLE ChildOf(DWORD parent) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    HANDLE child = nullptr;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && child == nullptr;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent) {
            child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                                FALSE, entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return child;
}

std::string LastRecord() {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "(no LOCALAPPDATA)";
    std::ifstream records(std::filesystem::path(folder) / L"vantrel-bootloader" / L"loads.jsonl");
    std::string line;
    std::string last = "(no record)";
    while (std::getline(records, line)) last = line;
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Fail("usage: launcher_end_probe TEXT PROGRAM [ARGUMENTS...]");
    const std::string awaited = argv[1];
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    if (!CreatePipe(&reader, &writer, nullptr, 0)) return Fail("no pipe");
    PROCESS_INFORMATION launcher{};
    if (!vantrel::test::StartWithOutput(CommandAfterTwo(GetCommandLineW()), writer, launcher)) {
        return Fail("cannot start the launcher");
    }
    CloseHandle(writer);

    // Copied as it comes, until every writer has closed the pipe.
    std::mutex lock;
    std::string output;
    std::thread copying([&] {
        char chunk[256];
        DWORD read = 0;
        while (ReadFile(reader, chunk, sizeof chunk, &read, nullptr) && read > 0) {
            std::cout.write(chunk, read).flush();
            std::lock_guard hold(lock);
            output.append(chunk, read);
        }
    });
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            std::lock_guard hold(lock);
            if (output.find(awaited) != std::string::npos) break;
        }
        if (Clock::now() > deadline) {
            TerminateProcess(launcher.hProcess, 1);
            copying.join();
            return Fail("\"" + awaited + "\" never came");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const HANDLE program = ChildOf(launcher.dwProcessId);
    if (program == nullptr) {
        TerminateProcess(launcher.hProcess, 1);
        copying.join();
        return Fail("the launcher started no program");
    }
    SYSTEMTIME endedAt{};
    GetSystemTime(&endedAt);
    const auto ended = Clock::now();
    TerminateProcess(launcher.hProcess, 1);
    const bool programEnded = WaitForSingleObject(program, 30'000) == WAIT_OBJECT_0;
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended).count();
    if (!programEnded) TerminateProcess(program, 1);
    copying.join();
    if (!programEnded) return Fail("the program ran on for 30 s");
    DWORD status = 0;
    GetExitCodeProcess(program, &status);
    char time[32];
    std::snprintf(time, sizeof time, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", endedAt.wYear,
                  endedAt.wMonth, endedAt.wDay, endedAt.wHour, endedAt.wMinute, endedAt.wSecond,
                  endedAt.wMilliseconds);
    std::cout << "launcher ended at " << time << "; its program ended " << milliseconds
              << " ms later with status " << static_cast<int>(status) << '\n'
              << LastRecord() << std::endl;
    return 0;
}
