// Linked into every program that is shipped: its loads run on the real clock.
#include "platform/clock.h"

namespace vantrel::platform {

Clock& ProgramClock() { return SystemClock(); }

}  // namespace vantrel::platform
