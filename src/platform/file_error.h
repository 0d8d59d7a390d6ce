#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/path_text.h"

namespace vantrel::platform {

// Why an operation on `file` failed, as reasons name it: "<file>: <the system's text for error>",
// an errno value on POSIX, a Win32 error code on Windows.
inline std::string FileError(const std::filesystem::path& file, int error) {
    return PathText(file) + ": " + std::system_category().message(error);
}

}  // namespace vantrel::platform
