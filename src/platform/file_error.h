#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantrel::platform {

// A path as messages show it. On Windows in the ANSI code page, as the program's other texts
// are, with '?' for a character that the code page lacks: a path.string() would throw there.
inline std::string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                          nullptr, nullptr);
    return text;
#else
    return path.string();
#endif
}

// Why an operation on `file` failed, as reasons name it: "<file>: <the system's text for error>",
// an errno value on POSIX, a Win32 error code on Windows.
inline std::string FileError(const std::filesystem::path& file, int error) {
    return PathText(file) + ": " + std::system_category().message(error);
}

}  // namespace vantrel::platform
