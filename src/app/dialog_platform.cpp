/*
 * Probes the system's display once and, from that one choice, hands the caller ownership of either
 * the headless or the Qt dialog platform.
 */
#include "app/dialog_platform.h"

#include <iostream>

#include "dialog/headless_backend.h"
#include "platform/qt/display_check.h"
#include "platform/qt/qt_platform.h"

namespace vantrel::app {

std::unique_ptr<dialog::DialogPlatform> ChooseDialogPlatform(int argc, char** argv) {
    platform::DisplayChoice choice = platform::ChooseDisplay(platform::SystemDisplayProbe());
    if (!choice.notice.empty()) std::cerr << choice.notice << '\n' << std::flush;
    // Tested after the notice, so a headless run prints it too; argc and argv go unused here.
    if (choice.headless) return std::make_unique<dialog::HeadlessPlatform>();
    return platform::MakeQtPlatform(argc, argv, choice.toolkitPlatform);
}

}  // namespace vantrel::app
