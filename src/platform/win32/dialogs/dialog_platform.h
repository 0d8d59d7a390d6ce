#pragma once

#include <memory>

#include "dialog/framework.h"

namespace vantrel::platform {

// Dialogs as native windows (Win32Backend). A console's request that the process end (see
// StopSignals) reaches the window thread as a posted message, which is seen in every loop
// (the dialogs' own and those of the message boxes): the open message boxes are answered,
// and every dialog gets Terminate.
std::unique_ptr<dialog::DialogPlatform> MakeWin32Platform();

// False when this process's window station shows nothing to anybody (the session of a
// service): a window there would wait for an operator who cannot see it.
bool HasVisibleDesktop();

}  // namespace vantrel::platform
