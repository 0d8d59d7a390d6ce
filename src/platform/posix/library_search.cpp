#include "platform/library_search.h"

namespace vantrel::platform {

// The dynamic linker's paths are the system's.
void LoadLibrariesFromSystemOnly() {}

}  // namespace vantrel::platform
