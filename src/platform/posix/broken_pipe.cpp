/*
 * Sets SIGPIPE to ignored for the whole process, surviving exec too.
 */
#include "platform/broken_pipe.h"

#include <signal.h>

namespace vantrel::platform {

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace vantrel::platform
