#include "platform/state_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>


namespace vantrel::platform {
namespace fs = std::filesystem;

namespace {

std::string Reason(const fs::path& file, int error) {
    return file.string() + ": " + std::strerror(error);
}

// Creates the directory of `file` and each missing one above it private to the user (0700), as
// the base directory rules ask of the state directory; the single-instance lock shares it.
std::optional<std::string> CreateDirectoryOf(const fs::path& file) {
    fs::path directory;
    for (const auto& part : file.parent_path()) {
        directory /= part;
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return Reason(directory, errno);
    }
    if (!fs::is_directory(file.parent_path())) return Reason(file.parent_path(), ENOTDIR);
    return std::nullopt;
}

// Writes all of `text`, repeating short writes, and closes the descriptor; what went wrong,
// if anything.
std::optional<std::string> WriteAllAndClose(int fd, std::string_view text, const fs::path& file) {
    bool written = true;
    while (written && !text.empty()) {
        ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0) {
            written = errno == EINTR;
            continue;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) return Reason(file, error);
    return std::nullopt;
}

// Opens the file for appending and locks it. The lock is held on the file that the name still
// names: one that another program has rotated away while this one waited is opened again.
int OpenLocked(const fs::path& file) {
    for (;;) {
        int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX) != 0) {
            int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::stat(file.c_str(), &named) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
            return fd;
        }
        ::close(fd);
    }
}

}  // namespace

std::optional<fs::path> UserStateDirectory() {
    struct stat status {};
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/' && ::stat(state, &status) == 0 &&
        status.st_uid == ::geteuid()) {
        return fs::path(state);
    }
    const passwd* user = ::getpwuid(::geteuid());
    if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') return std::nullopt;
    return fs::path(user->pw_dir) / ".local" / "state";
}

std::optional<fs::path> StateDirectory() {
    auto state = UserStateDirectory();
    if (!state) return std::nullopt;
    return *state / "vantrel-bootloader";
}

std::optional<std::string> AppendLine(const fs::path& file, std::string_view line,
                                      std::uintmax_t rotateBytes) {
    if (auto failed = CreateDirectoryOf(file)) return failed;
    int fd = OpenLocked(file);
    if (fd < 0) return Reason(file, errno);
    struct stat status {};
    if (::fstat(fd, &status) == 0 && static_cast<std::uintmax_t>(status.st_size) >= rotateBytes) {
        fs::path old = file;
        old += ".1";
        if (::rename(file.c_str(), old.c_str()) != 0) {
            int error = errno;
            ::close(fd);
            return Reason(file, error);
        }
        // The new file is locked before the old one is let go: a program waiting on the old
        // one finds it renamed and queues on the new one.
        int fresh = OpenLocked(file);
        int error = errno;
        ::close(fd);
        if (fresh < 0) return Reason(file, error);
        fd = fresh;
    }
    std::string text(line);
    text += '\n';
    return WriteAllAndClose(fd, text, file);
}

std::optional<std::string> WriteNewFile(const fs::path& file, std::string_view text) {
    if (auto failed = CreateDirectoryOf(file)) return failed;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Reason(file, errno);
    return WriteAllAndClose(fd, text, file);
}

void KeepLastFiles(const fs::path& directory, std::size_t keep) {
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        if (entry.is_regular_file(error)) files.push_back(entry.path());
    }
    if (files.size() <= keep) return;
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    for (std::size_t i = 0; i + keep < files.size(); ++i) fs::remove(files[i], error);
}

std::vector<std::string> ReadLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string UtcTimestamp() {
    const auto now = std::chrono::system_clock::now();
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(milliseconds));
    return text;
}

}  // namespace vantrel::platform
