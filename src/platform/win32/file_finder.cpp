#include "platform/file_finder.h"

#include <windows.h>

#include <string>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// The loader's texts are 8-bit ANSI: as the system's own ANSI calls read them.
std::wstring AnsiToWide(std::string_view text) {
    if (text.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// A name in the ANSI code page; none when the code page cannot spell it, since the loader could
// then not name the file it returns.
std::optional<std::string> WideToAnsi(std::wstring_view name) {
    BOOL lossy = FALSE;
    const int size =
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(),
                              static_cast<int>(name.size()), nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), static_cast<int>(name.size()),
                          text.data(), size, nullptr, nullptr);
    return text;
}

bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The system's search has already compared the names, ignoring case by its own rules. What it
// also lets through is checked here: a trailing `?` that matched no character ("RF_????.AXF"
// would take "RF_AB.AXF"), and a long name let in by its short 8.3 alias. Each `?` is exactly
// one character, every other character matches itself ignoring case.
bool MatchesLoaderPattern(std::wstring_view name, std::wstring_view pattern) {
    if (name.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (pattern[i] != L'?' &&
            ::CompareStringOrdinal(&name[i], 1, &pattern[i], 1, TRUE) != CSTR_EQUAL) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<fs::path> FindFile(std::string_view path) {
    // The loader's names are C texts: a NUL would end them, so such a name names nothing.
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    // The file system itself ignores case and takes either separator; a link is an entry of
    // its name even when what it points to is gone, as the attributes are the link's own.
    std::wstring wide = AnsiToWide(path);
    if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return fs::path(std::move(wide));
}

std::optional<std::string> FindFirstMatch(std::string_view pattern) {
    if (pattern.find('\0') != std::string_view::npos) return std::nullopt;
    const std::wstring wide = AnsiToWide(pattern);
    std::size_t nameStart = wide.size();
    while (nameStart > 0 && !IsPathSeparator(wide[nameStart - 1])) --nameStart;
    const std::wstring_view namePattern = std::wstring_view(wide).substr(nameStart);
    if (namePattern.empty()) return std::nullopt;

    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                       nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> first;
    do {
        if (!MatchesLoaderPattern(entry.cFileName, namePattern)) continue;
        std::optional<std::string> name = WideToAnsi(entry.cFileName);
        if (name && (!first || *name < *first)) first = std::move(name);
    } while (::FindNextFileW(search, &entry));
    // Any error while listing means no answer: a half-read directory could make the choice
    // depend on luck.
    const bool listedAll = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(search);
    if (!listedAll) return std::nullopt;
    return first;
}

}  // namespace vantrel::platform
