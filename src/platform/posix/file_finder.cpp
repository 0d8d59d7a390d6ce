#include "platform/file_finder.h"

#include <system_error>
#include <vector>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char FoldAsciiCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) {
            return false;
        }
    }
    return true;
}

// `?` is exactly one byte and the whole name must match: the target platform's wildcard
// also lets a trailing `?` match nothing, which would make "RF_????.AXF" take "RF_AB.AXF".
bool MatchesPattern(std::string_view name, std::string_view pattern) {
    if (name.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (pattern[i] != '?' && FoldAsciiCase(pattern[i]) != FoldAsciiCase(name[i])) {
            return false;
        }
    }
    return true;
}

// A directory to list: the working directory is named "." for the listing only, so that the
// paths handed back stay relative as the loader wrote them.
fs::path ListingPath(const fs::path& directory) {
    return directory.empty() ? fs::path(".") : directory;
}

// The name, in byte order the first, of the entries of `directory` that `accepts`. Any error
// while listing means no answer: a half-read directory could make the choice depend on luck.
template <class Accepts>
std::optional<std::string> FirstEntryName(const fs::path& directory, Accepts accepts) {
    std::error_code error;
    fs::directory_iterator entry(ListingPath(directory), error);
    std::optional<std::string> first;
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (accepts(name) && (!first || name < *first)) {
            first = std::move(name);
        }
    }
    if (error) {
        return std::nullopt;
    }
    return first;
}

bool EntryExists(const fs::path& path) {
    std::error_code error;
    // symlink_status: a link is an entry of that name even when what it points to is gone.
    const fs::file_status status = fs::symlink_status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

}  // namespace

std::optional<fs::path> FindFile(std::string_view path) {
    // The loader's names are C texts: a NUL would end them, and the system calls cannot
    // carry one, so such a name names nothing.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    fs::path found = IsSeparator(path.front()) ? fs::path("/") : fs::path();
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) {
            ++end;
        }
        const std::string_view component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            continue;  // doubled or trailing separators name no further entry
        }
        const fs::path exact = found / fs::path(std::string(component));
        if (EntryExists(exact)) {
            found = exact;
            continue;
        }
        const std::optional<std::string> caseVariant = FirstEntryName(
            found,
            [component](std::string_view name) { return EqualIgnoringAsciiCase(name, component); });
        if (!caseVariant) {
            return std::nullopt;
        }
        found /= *caseVariant;
    }
    if (found.empty()) {
        return std::nullopt;  // separators alone name no entry
    }
    return found;
}

std::optional<std::string> FindFirstMatch(std::string_view pattern) {
    if (pattern.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t lastSeparator = pattern.size();
    for (std::size_t i = pattern.size(); i > 0; --i) {
        if (IsSeparator(pattern[i - 1])) {
            lastSeparator = i - 1;
            break;
        }
    }
    const bool hasDirectory = lastSeparator != pattern.size();
    const std::string_view namePattern = hasDirectory ? pattern.substr(lastSeparator + 1) : pattern;
    if (namePattern.empty()) {
        return std::nullopt;
    }

    fs::path directory;
    if (hasDirectory) {
        const std::string_view directoryPart = pattern.substr(0, lastSeparator);
        if (directoryPart.empty()) {
            directory = "/";
        } else {
            std::optional<fs::path> resolved = FindFile(directoryPart);
            if (!resolved) {
                return std::nullopt;
            }
            directory = std::move(*resolved);
        }
    }
    return FirstEntryName(directory, [namePattern](std::string_view name) {
        return MatchesPattern(name, namePattern);
    });
}

}  // namespace vantrel::platform
