#include "platform/port_holders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/printable_text.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A lock file holds ten characters of decimal pid and a newline; a few bytes more are read to
// tolerate other spacing, never the rest of whatever lies there.
constexpr std::size_t kLockBytes = 32;
// A process's command line is read this far for its program's name.
constexpr std::size_t kCommandLineBytes = 4096;
// A lock file without its whole line this young is still being written by its creator.
constexpr auto kLockBeingWritten = 5s;
// How long a directory's lock is waited for before going on without it.
constexpr auto kDirectoryLockWait = 1s;
constexpr auto kDirectoryLockPoll = 1ms;

bool Alive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The first bytes of a regular file, found without following a link at its name and without
// waiting for a writer (a FIFO); none for anything else. `info` gets what fstat says of it.
std::optional<std::string> ReadStart(const fs::path& file, std::size_t limit,
                                     struct stat* info = nullptr) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> text;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        std::string bytes(limit, '\0');
        std::size_t got = 0;
        while (got < limit) {
            const ssize_t count = ::read(fd, bytes.data() + got, limit - got);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            got += static_cast<std::size_t>(count);
        }
        bytes.resize(got);
        text = std::move(bytes);
        if (info != nullptr) *info = status;
    }
    ::close(fd);
    return text;
}

// The program's name: the kernel keeps only its first 15 characters, the command line has the
// whole of it, unless the process has retitled itself.
std::string ProcessName(const fs::path& procRoot, int pid) {
    const fs::path process = procRoot / std::to_string(pid);
    std::string shortName = ReadStart(process / "comm", kLockBytes).value_or("");
    shortName = shortName.substr(0, shortName.find('\n'));
    const std::string commandLine = ReadStart(process / "cmdline", kCommandLineBytes).value_or("");
    std::string program = commandLine.substr(0, commandLine.find('\0'));
    program = program.substr(program.find_last_of('/') + 1);
    return Printable(!shortName.empty() && program.starts_with(shortName) ? program : shortName);
}

// What lies at a lock file's name.
struct LockContent {
    enum class Kind { Pid, BeingWritten, NoLock } kind = Kind::NoLock;
    int pid = 0;
};

LockContent ReadLock(const fs::path& file) {
    struct stat info {};
    const auto text = ReadStart(file, kLockBytes, &info);
    if (!text) return {};
    if (text->find('\n') == std::string::npos) {
        const auto written = std::chrono::seconds(info.st_mtime);
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        if (written > now - kLockBeingWritten && written < now + kLockBeingWritten) {
            return {LockContent::Kind::BeingWritten};
        }
    }
    const auto first = text->find_first_not_of(' ');
    int pid = 0;
    if (first == std::string::npos) return {};
    auto [end, error] = std::from_chars(text->data() + first, text->data() + text->size(), pid);
    if (error != std::errc{} || pid <= 0) return {};
    return {LockContent::Kind::Pid, pid};
}

std::optional<PortHolder> LiveHolder(const fs::path& file) {
    const auto lock = ReadLock(file);
    if (lock.kind == LockContent::Kind::BeingWritten) return PortHolder{0, {}, file};
    if (lock.kind != LockContent::Kind::Pid || lock.pid == ::getpid() || !Alive(lock.pid))
        return std::nullopt;
    return PortHolder{lock.pid, ProcessName("/proc", lock.pid), file};
}

// Our lock files, in fixed slots that a signal handler can read without allocating.
struct OwnLock {
    enum State : int { Free, Filling, Held };
    std::atomic<int> state{Free};
    pid_t owner = 0;
    std::array<char, 256> path{};
};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
std::array<OwnLock, 256> ownLocks;

int Register(const fs::path& file) {
    const std::string& text = file.native();
    if (text.size() >= OwnLock{}.path.size()) return -1;
    for (std::size_t index = 0; index < ownLocks.size(); ++index) {
        auto& slot = ownLocks[index];
        int expected = OwnLock::Free;
        if (!slot.state.compare_exchange_strong(expected, OwnLock::Filling)) continue;
        std::memcpy(slot.path.data(), text.c_str(), text.size() + 1);
        slot.owner = ::getpid();
        slot.state.store(OwnLock::Held);
        return static_cast<int>(index);
    }
    return -1;
}

std::atomic<unsigned> temporaryCount{0};

}  // namespace

DirectoryLock::DirectoryLock(const fs::path& directory)
    : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    const auto deadline = std::chrono::steady_clock::now() + kDirectoryLockWait;
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kDirectoryLockPoll);
    }
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string LockFileName(const fs::path& device) {
    auto relative = device.lexically_relative("/dev");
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
        auto [end, parseError] =
            std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
        if (parseError != std::errc{} || end != pidText.data() + pidText.size() || pidText == self)
            continue;
        std::error_code unreadable;
        for (const auto& descriptor : fs::directory_iterator(process.path() / "fd", unreadable)) {
            std::error_code gone;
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
    const int length =
        std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
    for (const auto& directory : lockDirectories) {
        DirectoryLock guard(directory);
        if (!guard.opened()) continue;
        const fs::path file = directory / LockFileName(device);
        const fs::path whole = directory / ("LTMP." + std::to_string(::getpid()) + "." +
                                            std::to_string(temporaryCount.fetch_add(1)));
        const int fd =
            ::open(whole.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        const bool written = ::write(fd, content, static_cast<std::size_t>(length)) == length &&
                             ::fchmod(fd, 0644) == 0;
        ::close(fd);
        // A lock file here is stale (a live one was found above, and the copies of this program
        // replace one only under the directory's lock): it gives way to ours.
        for (int attempt = 0; written && attempt < 2; ++attempt) {
            if (::link(whole.c_str(), file.c_str()) == 0) {
                ::unlink(whole.c_str());
                path_ = file;
                registered_ = Register(file);
                return true;
            }
            if (errno != EEXIST) break;
            if ((holder = LiveHolder(file))) {
                ::unlink(whole.c_str());
                return false;
            }
            ::unlink(file.c_str());
        }
        ::unlink(whole.c_str());
    }
    return true;
}

void UucpLock::release() {
    if (path_.empty()) return;
    if (registered_ >= 0)
        ownLocks[static_cast<std::size_t>(registered_)].state.store(OwnLock::Free);
    registered_ = -1;
    // Only our own: whoever replaced it has the device now.
    const auto lock = ReadLock(path_);
    if (lock.kind == LockContent::Kind::Pid && lock.pid == ::getpid()) ::unlink(path_.c_str());
    path_.clear();
}

void RemoveOurLockFiles() {
    const pid_t self = ::getpid();
    for (auto& slot : ownLocks) {
        if (slot.state.load() == OwnLock::Held && slot.owner == self) ::unlink(slot.path.data());
    }
}

}  // namespace vantrel::platform
