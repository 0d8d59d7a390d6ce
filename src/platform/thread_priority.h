#pragma once

namespace vantrel::platform {

// Raises the calling thread one step above the normal priority; where the system refuses, the
// thread keeps the priority it has.
void RaiseOwnPriority();

}  // namespace vantrel::platform
