// The dialogs on Windows: native windows, or the headless platform on the console.
#include <cstdlib>
#include <iostream>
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
    if (!platform::HasVisibleDesktop()) {
        std::cerr << "vantrel-bootloader: this session has no visible desktop (a service's?): "
                     "running without a window, as with VANTREL_HEADLESS=1\n"
                  << std::flush;
        return std::make_unique<dialog::HeadlessPlatform>();
    }
    return platform::MakeWin32Platform();
}

}  // namespace vantrel::app
