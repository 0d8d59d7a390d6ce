#pragma once

#include <cstring>
#include <filesystem>
#include <string>

namespace vantrel::platform {

// Why an operation on `file` failed, as reasons name it: "<file>: <the system's text for error>".
inline std::string FileError(const std::filesystem::path& file, int error) {
    return file.string() + ": " + std::strerror(error);
}

}  // namespace vantrel::platform
