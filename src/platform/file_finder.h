#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform {

// Files named as the loader names them: relative to the working directory, with `\` between
// a directory and a name ("Revision02\INIT.AXF"). Names are looked up as on a file system
// that ignores case, so that firmware copied from such a system is found. On Windows the file
// system itself does that, by its own rules, and names are texts in the ANSI code page.

// The entry on disk that the path names. On POSIX the exact name when it exists, else an entry
// whose name differs only in ASCII case, component by component; on Windows the path as it is,
// when the system finds an entry by it. None when there is no such entry.
std::optional<std::filesystem::path> FindFile(std::string_view path);

// The name, without directory, of the first entry matching a pattern whose last component
// may hold `?` (each stands for exactly one character: a byte on POSIX, a UTF-16 character on
// Windows; case is ignored). Several matches: the first by byte order of the names, so that
// the choice is reproducible.
std::optional<std::string> FindFirstMatch(std::string_view pattern);

}  // namespace vantrel::platform
