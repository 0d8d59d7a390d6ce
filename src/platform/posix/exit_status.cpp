/*
 * Masks the status to 0..255, so 256 is seen as 0.
 */
#include "platform/exit_status.h"

namespace vantrel::platform {

int ExitStatusSeenByParent(int status) { return status & 0xFF; }

}  // namespace vantrel::platform
