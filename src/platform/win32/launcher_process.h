#pragma once

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <iterator>
#include <string>

// vantrel-bootloader.com and the program it starts: the launcher hands the program a handle to
// its own process, inherited, and names it in the program's environment, so that the program
// can end its load as stopped when the launcher ends for any reason (a CI time-out or
// Stop-Process ends it with TerminateProcess, which runs nothing of it).
namespace vantrel::platform {

// "<handle> <process id>", both decimal: the handle as the program inherits it, and the id of
// the process it leads to.
inline constexpr wchar_t kLauncherVariable[] = L"VANTREL_LAUNCHER";

inline std::wstring LauncherText(HANDLE process, DWORD id) {
    return std::to_wstring(reinterpret_cast<std::uintptr_t>(process)) + L" " + std::to_wstring(id);
}

// The launcher's process, as the variable names it; null when there is no such variable, its
// text has another shape, or its handle is no handle of this process to the process it names
// (a variable left behind by another program, set by hand, or a handle closed since).
inline HANDLE LauncherProcess() {
    wchar_t text[64];
    const DWORD length =
        GetEnvironmentVariableW(kLauncherVariable, text, static_cast<DWORD>(std::size(text)));
    if (length == 0 || length >= std::size(text)) return nullptr;
    wchar_t* end = nullptr;
    const unsigned long long handle = std::wcstoull(text, &end, 10);
    if (end == text || *end != L' ') return nullptr;
    const wchar_t* idText = end + 1;
    const unsigned long long id = std::wcstoull(idText, &end, 10);
    if (end == idText || *end != L'\0' || id == 0) return nullptr;
    const auto process = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
    // Fails, giving 0, on a handle that is not there or leads to no process.
    return GetProcessId(process) == id ? process : nullptr;
}

}  // namespace vantrel::platform
