#pragma once

namespace vantrel::platform {

// The exit status that the parent sees of a program that ends with `status`: POSIX keeps its low
// eight bits, so -1 is seen as 255; Windows keeps all 32, so -1 stays -1 (%ERRORLEVEL% -1). What
// the load records say of a load is what its caller sees.
int ExitStatusSeenByParent(int status);

}  // namespace vantrel::platform
