#pragma once

namespace vantrel::platform {

// From now on, a library that the process loads by name, itself or through a library of the
// system, is looked for in the system's own folder alone. On Windows the program's folder and
// others come first otherwise, so that a DLL of the same name planted there would be loaded
// (platform/win32/system_library.h loads the program's own that way). A POSIX program gets its
// libraries from the dynamic linker's paths, which the user does not set for it: there it does
// nothing. Called first thing in main.
void LoadLibrariesFromSystemOnly();

}  // namespace vantrel::platform
