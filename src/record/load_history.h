#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace vantrel::record {

// Prints the last `count` loads of the state directory's records, oldest first, as a table:
// time (UTC), port, keyword, revision, outcome, duration, with control characters shown as '?'.
// The records are read from their end. Lines that are no record are passed over and counted
// below the table as damaged. Why the records cannot be read, else nothing.
std::optional<std::string> PrintHistory(std::ostream& out,
                                        const std::filesystem::path& stateDirectory,
                                        std::size_t count);

}  // namespace vantrel::record
