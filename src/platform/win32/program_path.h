#pragma once

#include <windows.h>

#include <string>

namespace vantrel::platform {

// The full path of the program's own file, however long (a folder may take it past MAX_PATH);
// empty when the system gives none. `room`: the length asked for first, for the tests.
inline std::wstring ProgramPath(std::size_t room = MAX_PATH) {
    std::wstring path(room, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A path that fills the buffer was cut to its size: asked again with twice the room.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The name of the program's own file without ".exe", as its lines on standard error start with
// it; "vantrel-bootloader" when the system gives no path.
std::string ProgramName();

}  // namespace vantrel::platform
