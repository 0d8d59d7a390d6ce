#include "platform/program_arguments.h"

#include <windows.h>

#include "platform/win32/system_text.h"

// The C runtime's split of the command line (msvcrt.dll), on the line in UTF-16: the arguments
// exactly where argv has them, and with what the ANSI code page lacks. mingw-w64 declares it in
// no public header; its result is not declared here, as older runtimes return none.
namespace {

struct RuntimeStartInfo {
    int newMode;
};

}  // namespace

extern "C" void __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                                       int expandWildcards, RuntimeStartInfo* startInfo);

namespace vantrel::platform {

ProgramArguments::ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    RuntimeStartInfo startInfo{0};
    // Always the wide line, even where the ANSI one would split otherwise: that line has lost what
    // the code page lacks, and its best-fit stand-ins ("L" for "Ł", a plain quote for a
    // full-width one) can move where an argument ends. No wildcards are expanded, as for argv.
    // argv is left only when the runtime cannot split the line at all (out of memory).
    __wgetmainargs(&count, &wide, &environment, 0, &startInfo);
    if (wide != nullptr) {
        for (int index = 0; index < count; ++index) texts_.push_back(Utf8(wide[index]));
    } else {
        texts_.assign(argv, argv + argc);
    }
    pointAtTexts();
}

}  // namespace vantrel::platform
