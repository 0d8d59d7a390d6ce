#pragma once

#include <memory>
#include <string>

#include "dialog/framework.h"

namespace vantrel::platform {

// Dialogs as native windows (Win32Backend). A console's request that the process end (see
// StopSignals) reaches the window thread as a posted message, which is seen in every loop
// (the dialogs' own and those of the message boxes): the open message boxes are answered,
// and every dialog gets Terminate. Null, and why in `problem`, when no window can be made.
std::unique_ptr<dialog::DialogPlatform> MakeWin32Platform(std::string& problem);

// False when this process's window station shows nothing to anybody (the session of a
// service): a window there would wait for an operator who cannot see it.
bool HasVisibleDesktop();

}  // namespace vantrel::platform
