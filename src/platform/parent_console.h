#pragma once

namespace vantrel::platform {

// Gives the program the console of the process that started it, for its standard streams.
// On Windows vantrel-bootloader.exe is a program of the windows subsystem, which the system
// starts without a console, so that Explorer and the Start menu never open one for it: started
// from cmd, PowerShell or a batch file, it attaches to their console and writes there. Streams
// that the starter handed over (a redirection, a pipe, the console that vantrel-bootloader.com
// shares) are kept as they are. A POSIX program has its terminal from its parent already:
// there it does nothing. Called first thing in main, before any output.
void UseParentConsole();

}  // namespace vantrel::platform
