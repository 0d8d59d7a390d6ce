#pragma once

namespace vantrel {

// The process exit status: -1 from start-up, 0 once a load has completed, and never set back.
// The application returns it when the process ends.
extern int exitStatus;

}  // namespace vantrel
