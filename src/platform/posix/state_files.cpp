#include "platform/state_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/file_error.h"
#include "platform/lines_from_end.h"

namespace vantrel::platform {
namespace fs = std::filesystem;

namespace {

// Writes all of `text`, repeating short writes; the error that stopped it, else 0.
int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

// Whether the directory `path` (existing or not) may be created by this user: the nearest
// directory above it that exists belongs to the user, or to root as /home and /tmp do.
bool CreatableByUser(fs::path path) {
    struct stat status {};
    while (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT || !path.has_relative_path()) return false;
        path = path.parent_path();
    }
    return status.st_uid == ::geteuid() || status.st_uid == 0;
}

// Why the directory `status` describes is not private to the user; empty when it is.
std::string PrivacyProblem(const struct stat& status) {
    if (status.st_uid != ::geteuid()) return "owned by user " + std::to_string(status.st_uid);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return std::string("writable by others (mode ") + mode + ")";
    }
    return {};
}

constexpr const char* kLinkRefused = "a symbolic link, not followed";

// A record is appended in a moment: a lock held longer belongs to a program that hangs, and
// must not hang this one.
constexpr auto kLockWait = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(10);
constexpr const char* kLockedTooLong = "locked by another program for more than 2 s";

// Takes the flock `operation` (LOCK_EX or LOCK_SH) of `fd` within kLockWait; the error, else 0
// (EWOULDBLOCK: still held by another).
int LockWithin(int fd, int operation) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return errno;
        if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(kLockRetry);
    }
    return 0;
}

std::string_view ErrorText(int error) {
    if (error == ELOOP) return kLinkRefused;  // O_NOFOLLOW refuses a link with ELOOP
    if (error == EWOULDBLOCK) return kLockedTooLong;
    return std::strerror(error);
}

}  // namespace

std::optional<fs::path> UserStateDirectory() {
    struct stat status {};
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        if (::stat(state, &status) == 0 ? status.st_uid == ::geteuid()
                                        : errno == ENOENT && CreatableByUser(state)) {
            return fs::path(state);
        }
    }
    const passwd* user = ::getpwuid(::geteuid());
    if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') return std::nullopt;
    return fs::path(user->pw_dir) / ".local" / "state";
}

std::optional<std::string> CreatePrivateDirectories(const fs::path& directory) {
    fs::path partial;
    for (const auto& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return FileError(partial, errno);
    }
    return std::nullopt;
}

PrivateDirectory::PrivateDirectory(const fs::path& path, bool create)
    : PrivateDirectory(AT_FDCWD, path, create) {}

PrivateDirectory::PrivateDirectory(int parentFd, const fs::path& path, bool create) : path_(path) {
    // Below a parent held open by its own name, else by the whole path.
    const std::string name = parentFd == AT_FDCWD ? path.string() : path.filename().string();
    if (create) {
        if (parentFd == AT_FDCWD) {
            if (auto failed = CreatePrivateDirectories(path.parent_path())) {
                failure_ = *failed;
                return;
            }
        }
        if (::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
            failure_ = FileError(path_, errno);
            return;
        }
    }
    fd_ = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (fd_ < 0) {
        const int error = errno;
        if (error == ENOENT && !create) return;
        const bool link = ::fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(status.st_mode);
        failure_ = link ? path_.string() + ": " + kLinkRefused : FileError(path_, error);
        return;
    }
    std::string problem =
        ::fstat(fd_, &status) == 0 ? PrivacyProblem(status) : std::strerror(errno);
    if (!problem.empty()) {
        failure_ = path_.string() + ": " + problem;
        ::close(fd_);
        fd_ = -1;
    }
}

PrivateDirectory::~PrivateDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      failure_(std::move(other.failure_)) {}

PrivateDirectory PrivateDirectory::subdirectory(const std::string& name, bool create) const {
    return PrivateDirectory(fd_, path_ / name, create);
}

std::string PrivateDirectory::reason(const std::string& name, int error) const {
    return (path_ / name).string() + ": " + std::string(ErrorText(error));
}

// Opens the regular file `name` for appending and locks it. The lock is held on the file that
// the name still names: one that another program has rotated away while this one waited is
// opened again.
int PrivateDirectory::openLocked(const std::string& name) const {
    for (;;) {
        int fd =
            ::openat(fd_, name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        struct stat opened {};
        struct stat named {};
        int error = LockWithin(fd, LOCK_EX);
        if (error == 0 && ::fstat(fd, &opened) != 0) error = errno;
        if (error == 0 && !S_ISREG(opened.st_mode)) error = EINVAL;
        if (error == 0 && ::fstatat(fd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
            return fd;
        }
        ::close(fd);
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
}

std::optional<std::string> PrivateDirectory::appendLine(const std::string& name,
                                                        std::string_view line,
                                                        std::uintmax_t rotateBytes) const {
    int fd = openLocked(name);
    if (fd < 0) return reason(name, errno);
    struct stat status {};
    if (::fstat(fd, &status) == 0 && static_cast<std::uintmax_t>(status.st_size) >= rotateBytes) {
        const std::string old = name + ".1";
        if (::renameat(fd_, name.c_str(), fd_, old.c_str()) != 0) {
            int error = errno;
            ::close(fd);
            return reason(name, error);
        }
        // The new file is locked before the old one is let go: a program waiting on the old
        // one finds it renamed and queues on the new one.
        int fresh = openLocked(name);
        int error = errno;
        ::close(fd);
        if (fresh < 0) return reason(name, error);
        fd = fresh;
    }
    int error = ::fstat(fd, &status) == 0 ? 0 : errno;
    const off_t before = status.st_size;
    std::string text;
    char last = '\n';
    if (error == 0 && before > 0 && ::pread(fd, &last, 1, before - 1) != 1) error = errno;
    if (error == 0) {
        if (last != '\n') text += '\n';
        text += line;
        text += '\n';
        error = WriteAll(fd, text);
        // What went in of a line cut short is taken back, so that the next one starts clean.
        if (error != 0) (void)!::ftruncate(fd, before);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return reason(name, error);
    return std::nullopt;
}

std::optional<std::string> PrivateDirectory::writeNewFile(const std::string& name,
                                                          std::string_view text) const {
    int fd =
        ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return reason(name, errno);
    int error = WriteAll(fd, text);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return std::nullopt;
    ::unlinkat(fd_, name.c_str(), 0);
    return reason(name, error);
}

std::vector<std::string> PrivateDirectory::regularFiles() const {
    std::vector<std::string> names;
    // A descriptor of its own: reading the entries moves its position.
    int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return names;
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(entries)) {
        struct stat status {};
        if (::fstatat(fd_, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(entries);
    return names;
}

void PrivateDirectory::remove(const std::string& name) const { ::unlinkat(fd_, name.c_str(), 0); }

std::optional<std::string> PrivateDirectory::lock() const {
    if (int error = LockWithin(fd_, LOCK_EX); error != 0) {
        return path_.string() + ": " + std::string(ErrorText(error));
    }
    return std::nullopt;
}

std::optional<std::string> PrivateDirectory::readLinesFromEnd(
    const std::string& name, std::size_t longestLine,
    const std::function<bool(std::optional<std::string_view>)>& line) const {
    // Non-blocking: a FIFO in the file's place must not hang the reader.
    int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::nullopt : std::optional(reason(name, errno));
    struct stat status {};
    // A shared lock: no line that a writer is appending is read half-written.
    int error = LockWithin(fd, LOCK_SH);
    if (error == 0 && ::fstat(fd, &status) != 0) error = errno;
    if (error == 0 && !S_ISREG(status.st_mode)) error = EINVAL;
    if (error == 0) {
        error = LinesFromEnd(
            static_cast<std::uint64_t>(status.st_size), longestLine,
            [fd](std::uint64_t offset, char* into, std::size_t count) {
                const ssize_t got = ::pread(fd, into, count, static_cast<off_t>(offset));
                return got == static_cast<ssize_t>(count) ? 0 : got < 0 ? errno : EIO;
            },
            line);
    }
    ::close(fd);
    if (error != 0) return reason(name, error);
    return std::nullopt;
}

}  // namespace vantrel::platform
