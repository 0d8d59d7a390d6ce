#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

// The user's state directory: $XDG_STATE_HOME only when the user owns it, else ~/.local/state of
// the home in the password database rather than $HOME: a run under `sudo -E` keeps the invoking
// user's environment, and must not leave files of its own in that user's home. None without a
// home.
std::optional<std::filesystem::path> UserStateDirectory();

// The program's own state directory, vantrel-bootloader in the user's. Not created here.
std::optional<std::filesystem::path> StateDirectory();

// Appends `line` and a newline to the file in one write, under an exclusive lock of the file,
// so that programs appending at once never mix their lines. A file that has reached
// `rotateBytes` first becomes `<file>.1` (the one before is dropped), under the same lock.
// Creates the directory. The reason on failure, else nothing.
std::optional<std::string> AppendLine(const std::filesystem::path& file, std::string_view line,
                                      std::uintmax_t rotateBytes);

// Writes a new file whole, creating its directory. The reason on failure, else nothing.
std::optional<std::string> WriteNewFile(const std::filesystem::path& file, std::string_view text);

// Removes all but the `keep` files of the directory that come last in byte order of their names.
void KeepLastFiles(const std::filesystem::path& directory, std::size_t keep);

// The lines of a text file; none when it cannot be read.
std::vector<std::string> ReadLines(const std::filesystem::path& file);

// Now, as UTC in ISO 8601 with milliseconds: "2026-12-16T07:48:16.123Z".
std::string UtcTimestamp();

}  // namespace vantrel::platform
