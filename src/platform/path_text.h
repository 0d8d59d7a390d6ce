#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel::platform {

// A path as the program's texts hold it: UTF-8 on every system. (On Windows a path made from a
// narrow string, or one's narrow string, is in another encoding than the program's texts.)
inline std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The path that a text of the program names (a file given on the command line).
inline std::filesystem::path PathOfText(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace vantrel::platform
