#include "platform/program_arguments.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include "platform/win32/system_text.h"

namespace vantrel::platform {

ProgramArguments::ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // The system splits the command line by the C runtime's rules; should it ever split it
    // otherwise, argv stays as the runtime made it.
    if (wide != nullptr && count == argc) {
        for (int index = 0; index < count; ++index) texts_.push_back(Utf8(wide[index]));
    } else {
        texts_.assign(argv, argv + argc);
    }
    LocalFree(wide);
    pointAtTexts();
}

}  // namespace vantrel::platform
