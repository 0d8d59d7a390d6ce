/*
 * Lifts the calling thread one step above normal priority.
 */
#include "platform/thread_priority.h"

#include <windows.h>

namespace vantrel::platform {

// GetCurrentThread() gives a pseudo-handle, which needs no closing.
void RaiseOwnPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL); }

}  // namespace vantrel::platform
