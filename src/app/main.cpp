// vantrel-bootloader: loads firmware into the Vantrel over a serial line.
#include "app/bootloader_app.h"
#include "platform/broken_pipe.h"
#include "platform/dialog/qt_backend.h"

namespace {

// The application object, built before the framework starts.
vantrel::app::CBootloaderApp theApp;

}  // namespace

int main(int argc, char** argv) {
    vantrel::platform::IgnoreBrokenPipe();
    auto platform = vantrel::platform::MakeDialogPlatform(argc, argv);
    return theApp.Run(*platform, argc, argv);
}
