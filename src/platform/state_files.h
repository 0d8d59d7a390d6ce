#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

// The user's state directory: $XDG_STATE_HOME when it is an absolute path and either the user
// owns it or it is missing where the user may create it (the nearest directory above it that
// exists is the user's or root's); else ~/.local/state of the home in the password database
// rather than $HOME: a run under `sudo -E` keeps the invoking user's environment, and must not
// leave files of its own in that user's home. None without a home. Not created here.
// On Windows: %LOCALAPPDATA% when the variable is an absolute path, as the user's environment
// (or a test) sets it; else the system's LocalAppData folder of the user.
std::optional<std::filesystem::path> UserStateDirectory();

// The program's own state directory, vantrel-bootloader in the user's. Not created here.
std::optional<std::filesystem::path> StateDirectory();

// Creates `directory` and each missing one above it private to the user (0700), as the base
// directory rules ask of the state directory; on Windows each inherits the access list of the
// one above it, the user's alone below %LOCALAPPDATA%. The reason on failure, else nothing.
std::optional<std::string> CreatePrivateDirectories(const std::filesystem::path& directory);

// A directory of the user's own, held open: every file in it is reached through its descriptor
// and never through a symbolic link, so that a link planted in its place or in it is never
// followed to write or remove someone else's files. On Windows the directory is held open
// without delete sharing, so that it can be neither renamed nor removed meanwhile, and every
// entry in it is opened as itself: a link or junction (a reparse point) is refused.
class PrivateDirectory {
public:
    // Opens `path` when it is a directory that the user owns and no one else may write in, and
    // no symbolic link. With `create`, a missing one is created first (0700, and the missing
    // directories above it too). On Windows the owner is the user, or the owner that the user's
    // token gives what it creates (the Administrators group when elevated), and its access list
    // lets no one but the owner, the user, SYSTEM and Administrators write in it; one without
    // an owner (FAT, exFAT) is refused.
    PrivateDirectory(const std::filesystem::path& path, bool create);
    ~PrivateDirectory();
    PrivateDirectory(PrivateDirectory&& other) noexcept;
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Why it is not open; empty when it is, or when it is missing and was not to be created.
    const std::string& failure() const { return failure_; }
    const std::filesystem::path& path() const { return path_; }

    // The directory `name` in this one, opened the same way.
    PrivateDirectory subdirectory(const std::string& name, bool create) const;

    // Appends `line` and a newline to the file `name` under an exclusive lock of the file, so
    // that programs appending at once never mix their lines. A file that has reached
    // `rotateBytes` first becomes `<name>.1` (the one before is dropped), under the same lock.
    // The line goes in whole or not at all: a file that does not end in a newline (a line torn
    // by a crash) gets one first, and a write cut short is taken back. On Windows a file with
    // other names (hard links), or one that others may write, is refused. The reason on failure.
    std::optional<std::string> appendLine(const std::string& name, std::string_view line,
                                          std::uintmax_t rotateBytes) const;

    // Writes the new file `name` whole (0600); nothing is left of one that could not be.
    // The reason on failure, else nothing.
    std::optional<std::string> writeNewFile(const std::string& name, std::string_view text) const;

    // The names of the regular files in it; on Windows one that is no UTF-16 is left out.
    std::vector<std::string> regularFiles() const;

    // Removes the entry `name`; a link is removed itself, never what it leads to.
    void remove(const std::string& name) const;

    // Takes an exclusive lock of the directory, held until this object closes it, waiting 2 s
    // at most; on Windows, where a directory takes no lock, of the file `.lock` in it. The
    // reason it could not, else nothing.
    std::optional<std::string> lock() const;

    // Calls `line` with the lines of the regular file `name`, the last first, each without its
    // newline, until it returns false; a line longer than `longestLine` comes as nothing, and
    // is never held. Holds about `longestLine` bytes at most, whatever the size of the file.
    // A missing file has no lines. The reason on failure, else nothing.
    std::optional<std::string> readLinesFromEnd(
        const std::string& name, std::size_t longestLine,
        const std::function<bool(std::optional<std::string_view>)>& line) const;

private:
    PrivateDirectory(int parentFd, const std::filesystem::path& path, bool create);
    int openLocked(const std::string& name) const;
    std::string reason(const std::string& name, int error) const;

    std::filesystem::path path_;
    // A descriptor; on Windows a handle, as the 32-bit value that HandleToLong gives.
    int fd_ = -1;
    std::string failure_;
#ifdef _WIN32
    // The handle of the lock file that stands for the directory in lock(), -1 until then.
    mutable int lockFile_ = -1;
#endif
};


// Now, as UTC in ISO 8601 with milliseconds: "2026-12-16T07:48:16.123Z".
std::string UtcTimestamp();

}  // namespace vantrel::platform
