#include "platform/broken_pipe.h"

namespace vantrel::platform {

// Windows raises no signal for a write to a pipe whose reader has gone: the write fails with
// ERROR_NO_DATA and the output is dropped, which is already what the program wants.
void IgnoreBrokenPipe() {}

}  // namespace vantrel::platform
