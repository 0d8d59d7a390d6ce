#include "ui/exit_status.h"

namespace vantrel {

int exitStatus = -1;

}  // namespace vantrel
