// vantrel-station: loads one firmware set into the Vantrel instruments on many ports at once.
#include <iostream>

#include "platform/broken_pipe.h"
#include "platform/clock.h"
#include "platform/console_text.h"
#include "platform/library_search.h"
#include "platform/program_arguments.h"
#include "station/station_app.h"

int main(int argc, char** argv) {
    vantrel::platform::LoadLibrariesFromSystemOnly();
    vantrel::platform::ProgramArguments arguments(argc, argv);
    vantrel::platform::UseUnicodeConsole();
    vantrel::platform::IgnoreBrokenPipe();
    return vantrel::station::RunStation(arguments.count(), arguments.values(), std::cout, std::cerr,
                                        vantrel::platform::ProgramClock());
}
