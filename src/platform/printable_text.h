#pragma once

#include <string>
#include <string_view>

namespace vantrel::platform {

// `text` as a terminal or a window may show it: each control character (below 0x20, DEL, and
// U+0080 to U+009F as UTF-8 writes them) becomes '?', so that a name from a record, an argument
// or the system cannot move the cursor, clear the screen or retitle the terminal.
// `keepLineFeeds` keeps the line breaks of a message of several lines.
std::string Printable(std::string_view text, bool keepLineFeeds = false);

}  // namespace vantrel::platform
