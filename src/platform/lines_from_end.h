#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vantrel::platform {

// Reads `count` bytes at `offset` into `into`, all of them; the system's error, else 0.
using ReadAt = std::function<int(std::uint64_t offset, char* into, std::size_t count)>;

// Calls `line` with the lines of a file of `size` bytes, the last first, each without its
// newline, until it returns false; a line longer than `longestLine` comes as nothing, and is
// never held. Reads backwards in chunks, so that about `longestLine` bytes are held at most.
// The error of a read, else 0.
int LinesFromEnd(std::uint64_t size, std::size_t longestLine, const ReadAt& read,
                 const std::function<bool(std::optional<std::string_view>)>& line);

}  // namespace vantrel::platform
