#pragma once

#include <optional>
#include <ostream>

namespace vantrel::app {

// How to call the program, for --help and for a headless start without arguments.
extern const char* const kUsage;

// --help, --version and --list-ports, recognised only as the whole first argument: the
// answer goes to `out` (a failure to `err`) and the result is the exit status. Any other
// command line: none, and the program goes on as usual.
std::optional<int> RunInformationOption(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace vantrel::app
