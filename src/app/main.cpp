// vantrel-bootloader: loads firmware into the Vantrel over a serial line.
#include <iostream>

#include "app/bootloader_app.h"
#include "app/dialog_platform.h"
#include "app/information_options.h"
#include "platform/broken_pipe.h"
#include "platform/clock.h"
#include "platform/console_text.h"
#include "platform/library_search.h"
#include "platform/parent_console.h"
#include "platform/program_arguments.h"

namespace {

// The application object, built before the framework starts.
vantrel::app::CBootloaderApp theApp(vantrel::platform::ProgramClock());

}  // namespace

int main(int argc, char** argv) {
    vantrel::platform::LoadLibrariesFromSystemOnly();
    vantrel::platform::ProgramArguments arguments(argc, argv);
    argc = arguments.count();
    argv = arguments.values();
    vantrel::platform::UseParentConsole();
    vantrel::platform::UseUnicodeConsole();
    vantrel::platform::IgnoreBrokenPipe();
    // --help, --version and --list-ports answer before any window or lock is made.
    if (auto status = vantrel::app::RunInformationOption(argc, argv, std::cout, std::cerr))
        return *status;
    auto platform = vantrel::app::ChooseDialogPlatform(argc, argv);
    return theApp.Run(*platform, argc, argv);
}
