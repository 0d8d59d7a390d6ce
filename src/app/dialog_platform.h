#pragma once

#include <memory>

#include "dialog/framework.h"

namespace vantrel::app {

// With Qt: the headless platform when no display can be opened or VANTREL_HEADLESS=1 (see
// ChooseDisplay; a display named but not opened is said in one line on standard error);
// otherwise Qt Widgets. The arguments stay the program's: Qt is given the program's name alone.
// On Windows: native windows; the headless platform with VANTREL_HEADLESS=1, or when the session
// has no visible desktop (said in one line on standard error).
std::unique_ptr<dialog::DialogPlatform> ChooseDialogPlatform(int argc, char** argv);

}  // namespace vantrel::app
