// The dialogs of a build without a window of its own: the headless platform, on the console.
#include "app/dialog_platform.h"

#include "dialog/headless_backend.h"

namespace vantrel::app {

std::unique_ptr<dialog::DialogPlatform> ChooseDialogPlatform(int, char**) {
    return std::make_unique<dialog::HeadlessPlatform>();
}

}  // namespace vantrel::app
