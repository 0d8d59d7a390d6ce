#pragma once

#include <memory>
#include <string>

#include "dialog/framework.h"

namespace vantrel::platform {

// Dialogs as Qt Widgets windows, in the program's QApplication: Qt is given the program's name
// (argv[0]) alone and the platforms `toolkitPlatform` names (ChooseDisplay's choice; empty
// leaves Qt's own setting), so the arguments stay the program's. A request that the process
// end answers the open message boxes and ends every dialog.
std::unique_ptr<dialog::DialogPlatform> MakeQtPlatform(int argc, char** argv,
                                                       const std::string& toolkitPlatform);

}  // namespace vantrel::platform
