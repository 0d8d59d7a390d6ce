/*
 * Finds out which other process uses a serial device, and marks the device as ours with a lock
 * file. One lookup takes the pid from a lock file and keeps it only if that process is alive and
 * not this one; the other compares open descriptors under the proc root with the device path.
 * Acquiring runs only the lock file lookup before creating a file, so open descriptors need a
 * separate call. Releasing deletes the file only while it still holds our pid.
 */
#include "platform/port_holders.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// Signal 0 delivers nothing and only tests the pid; EPERM means the process exists under another
// user. Zero and negative pids are excluded because kill would take them as process groups.
bool Alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string ProcessName(const fs::path& procRoot, int pid) {
    std::ifstream comm(procRoot / std::to_string(pid) / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The pid in a lock file: ten characters of decimal text and a newline, leading blanks allowed.
std::optional<int> LockPid(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    int pid = 0;
    // from_chars skips no blanks itself, hence the search for the first other character: "
    // 1234" gives 1234.
    auto [end, error] = std::from_chars(text.data() + first, text.data() + text.size(), pid);
    if (error != std::errc{} || pid <= 0) return std::nullopt;
    return pid;
}

std::optional<PortHolder> LiveHolder(const fs::path& file) {
    auto pid = LockPid(file);
    if (!pid || *pid == ::getpid() || !Alive(*pid)) return std::nullopt;
    return PortHolder{*pid, ProcessName("/proc", *pid), file};
}

}  // namespace

std::string LockFileName(const fs::path& device) {
    auto relative = device.lexically_relative("/dev");
    // A path outside /dev comes out as "../tmp/tty1", so only its last component is used:
    // LCK..tty1.
    std::string name = (relative.empty() || *relative.begin() == "..") ? device.filename().string()
                                                                       : relative.string();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return "LCK.." + name;
}

std::optional<PortHolder> LockFileHolder(const std::vector<fs::path>& lockDirectories,
                                         const fs::path& device) {
    for (const auto& directory : lockDirectories) {
        if (auto holder = LiveHolder(directory / LockFileName(device))) return holder;
    }
    return std::nullopt;
}

std::optional<PortHolder> OpenHolder(const fs::path& procRoot, const fs::path& device) {
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto& process : fs::directory_iterator(procRoot, error)) {
        const std::string pidText = process.path().filename().string();
        int pid = 0;
        auto [end, parseError] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
        // Only wholly numeric entries are processes; this passes over names such as "self" or
        // "meminfo".
        if (parseError != std::errc{} || end != pidText.data() + pidText.size() || pidText == self) continue;
        std::error_code unreadable;
        for (const auto& descriptor : fs::directory_iterator(process.path() / "fd", unreadable)) {
            std::error_code gone;
            // The link's target is compared as a path, so a device given through a symlink of its
            // own does not match.
            if (fs::read_symlink(descriptor.path(), gone) == device) {
                return PortHolder{pid, ProcessName(procRoot, pid), {}};
            }
        }
    }
    return std::nullopt;
}

bool UucpLock::acquire(const std::vector<fs::path>& lockDirectories, const fs::path& device,
                       std::optional<PortHolder>& holder) {
    release();
    holder = LockFileHolder(lockDirectories, device);
    if (holder) return false;
    char content[16];
    // Pid 1234 becomes six blanks, four digits and a newline: 11 bytes, which LockPid reads back.
    const int length = std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
    for (const auto& directory : lockDirectories) {
        const fs::path file = directory / LockFileName(device);
        // A lock file here is stale (a live one was found above): it gives way to ours.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // O_EXCL lets only one process create the name; EEXIST leads to a second look at the
            // holder.
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                const bool written = ::write(fd, content, static_cast<std::size_t>(length)) == length;
                ::close(fd);
                if (written) {
                    path_ = file;
                    return true;
                }
                ::unlink(file.c_str());
                break;
            }
            if (errno != EEXIST) break;
            if ((holder = LiveHolder(file))) return false;
            ::unlink(file.c_str());
        }
    }
    // Also reached when no directory took a file: path_ is then empty and release does nothing.
    return true;
}

void UucpLock::release() {
    if (path_.empty()) return;
    // Only our own: whoever replaced it has the device now.
    auto pid = LockPid(path_);
    if (pid && *pid == ::getpid()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace vantrel::platform
