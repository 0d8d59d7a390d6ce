#pragma once

#include <filesystem>
#include <ostream>

namespace vantrel::record {

// Prints the last `count` loads of the state directory's records, oldest first, as a table:
// time, port, keyword, revision, outcome, duration. Lines that are no record are passed over.
void PrintHistory(std::ostream& out, const std::filesystem::path& stateDirectory,
                  std::size_t count);

}  // namespace vantrel::record
