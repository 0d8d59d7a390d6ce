/*
 * Narrows the process's default DLL search to the System32 directory.
 */
#include "platform/library_search.h"

#include <windows.h>

namespace vantrel::platform {

void LoadLibrariesFromSystemOnly() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace vantrel::platform
