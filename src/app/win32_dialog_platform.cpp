// The dialogs on Windows: native windows, or the headless platform on the console.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "app/dialog_platform.h"
#include "dialog/headless_backend.h"
#include "platform/win32/dialogs/dialog_platform.h"

namespace vantrel::app {

std::unique_ptr<dialog::DialogPlatform> ChooseDialogPlatform(int, char**) {
    const char* headless = std::getenv("VANTREL_HEADLESS");
    if (headless != nullptr && std::string_view(headless) == "1") {
        return std::make_unique<dialog::HeadlessPlatform>();
    }
    // Where no window can be shown, the program runs on the console, and says so.
    std::string problem = "this session has no visible desktop (a service's?)";
    if (platform::HasVisibleDesktop()) {
        if (auto windows = platform::MakeWin32Platform(problem)) return windows;
    }
    std::cerr << "vantrel-bootloader: " << problem
              << "; running without a window, as with VANTREL_HEADLESS=1\n"
              << std::flush;
    return std::make_unique<dialog::HeadlessPlatform>();
}

}  // namespace vantrel::app
