#pragma once

namespace vantrel::platform {

// A reader of the program's output that goes away (`| head`, a closed terminal) must not end a
// load: writes to it then fail with EPIPE and the output is dropped, instead of the process
// dying of SIGPIPE. Windows has no such signal: there it does nothing. Called once at start,
// before any thread.
void IgnoreBrokenPipe();

}  // namespace vantrel::platform
