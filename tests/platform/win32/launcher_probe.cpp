// A program of the windows subsystem for the launcher tests, started alone or through the console
// launcher (launcher_probe.com beside it) as vantrel-bootloader.exe is. It writes each argument
// as the program reads them, a line each, in UTF-8. With the first argument "--stop" it then
// waits up to a minute for a request that it end, and writes the request's name.
#include <chrono>
#include <iostream>
#include <string>

#include "platform/library_search.h"
#include "platform/program_arguments.h"
#include "platform/stop_signals.h"

int main(int argc, char** argv) {
    vantrel::platform::LoadLibrariesFromSystemOnly();
    vantrel::platform::ProgramArguments arguments(argc, argv);
    for (int index = 1; index < arguments.count(); ++index) {
        std::cout << "argument " << arguments.values()[index] << '\n';
    }
    if (arguments.count() < 2 || arguments.values()[1] != std::string("--stop")) return 0;
    vantrel::platform::StopSignals signals;
    std::cout << "waiting" << std::endl;
    if (signals.waitUntil(std::chrono::steady_clock::now() + std::chrono::minutes(1))) {
        std::cout << "no request" << std::endl;
        return 1;
    }
    std::cout << "stopped by " << vantrel::platform::StopSignals::FirstName() << std::endl;
    return 255;
}
