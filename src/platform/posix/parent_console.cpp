#include "platform/parent_console.h"

namespace vantrel::platform {

// The standard streams are the parent's already.
void UseParentConsole() {}

}  // namespace vantrel::platform
