#include "platform/parent_console.h"

#include <io.h>
#include <windows.h>

#include <cstdio>

namespace vantrel::platform {
namespace {

// Whether the standard handle leads somewhere: a file, a pipe, NUL or a console. A program of the
// windows subsystem started from a console without redirection has none, or one of no type.
bool Usable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// Opens the stream on the attached console and makes the system's standard handle the same,
// for the calls that ask the system for it (the console's mode and size on standard error).
void OpenOnConsole(DWORD which, std::FILE* stream) {
    if (std::freopen("CONOUT$", "w", stream) == nullptr) return;
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

}  // namespace

void UseParentConsole() {
    // Judged before attaching, which may fill in the system's handles but not the C runtime's
    // streams, which took theirs at start.
    const bool output = Usable(STD_OUTPUT_HANDLE);
    const bool error = Usable(STD_ERROR_HANDLE);
    // Started from Explorer or the Start menu there is no console to attach to, and none is made.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!output) OpenOnConsole(STD_OUTPUT_HANDLE, stdout);
    if (!error) OpenOnConsole(STD_ERROR_HANDLE, stderr);
}

}  // namespace vantrel::platform
