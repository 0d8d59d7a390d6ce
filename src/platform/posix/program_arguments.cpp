/*
 * Takes in the command line's argc arguments.
 */
#include "platform/program_arguments.h"

namespace vantrel::platform {

// The range stops short of argv[argc], the closing null pointer.
ProgramArguments::ProgramArguments(int argc, char** argv) : texts_(argv, argv + argc) {
    pointAtTexts();
}

}  // namespace vantrel::platform
