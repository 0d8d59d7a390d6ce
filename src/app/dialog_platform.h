#pragma once

#include <memory>

#include "dialog/framework.h"

namespace vantrel::app {

// With Qt: the headless platform when no display can be opened or VANTREL_HEADLESS=1 (see
// ChooseDisplay; a display named but not opened is said in one line on standard error);
// otherwise Qt Widgets. The arguments stay the program's: Qt is given the program's name alone.
// In a build without a window of its own (Windows, for now): the headless platform, always.
std::unique_ptr<dialog::DialogPlatform> ChooseDialogPlatform(int argc, char** argv);

}  // namespace vantrel::app
