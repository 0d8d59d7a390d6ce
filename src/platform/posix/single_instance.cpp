/*
 * Lets one copy of the program per user and name count as the first, and lets later copies ask it
 * to come forward. The constructor takes a file lock in a private directory, and the outcome sets
 * the state. The first copy then listens on a Unix socket beside the lock from a thread of its
 * own; a second copy connects, sends one line and leaves. The lock alone decides who is first, and
 * the socket only carries requests. Where no lock can be had, the diagnostic text tells why.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/state_files.h"

namespace vantrel::platform {
namespace {

// A request is the window title and a line feed. A later copy has this long for its whole
// request, however it spreads its bytes, so that it cannot hold up the next one nor the first
// copy's end.
constexpr std::chrono::milliseconds kRequestDeadline{1000};
// Tested before each read: a long title arriving in full 64-byte reads is dropped after four of
// them, at 256 bytes without a line feed.
constexpr std::size_t kMaxRequestBytes = 256;
// After a failed accept (out of descriptors, say) the pending copy stays queued: it is tried
// again after this pause rather than at once, which would spin on the ready socket.
constexpr int kAcceptRetryMs = 100;

constexpr std::string_view kStateDirectoryName = "vantrel-bootloader";

// False when the path and its closing NUL do not fit in sun_path, which has 108 bytes on Linux:
// 107 characters pass, 108 do not.
bool FillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Reads one request line from a connected later copy; nothing on silence, overflow, EOF before
// the line feed, the end of the deadline or a stop request (`wake` readable).
std::optional<std::string> ReadRequest(int connection, int wake) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kRequestDeadline;
    std::string request;
    char buffer[64];
    while (request.size() < kMaxRequestBytes) {
        // Rounded up: a remainder of 0.4 ms waits 1 ms, where rounding down would make it 0 and
        // give up early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready[2] = {{connection, POLLIN, 0}, {wake, POLLIN, 0}};
        const int count = ::poll(ready, 2, static_cast<int>(left.count()));
        if (count < 0 && errno == EINTR) continue;
        // A stop request wins even when the connection has bytes ready; a count of 0 is the
        // deadline running out.
        if (count <= 0 || ready[1].revents != 0) return std::nullopt;
        ssize_t length = ::read(connection, buffer, sizeof buffer);
        if (length <= 0) return std::nullopt;
        request.append(buffer, static_cast<std::size_t>(length));
        auto end = request.find('\n');
        if (end != std::string::npos) return request.substr(0, end);
    }
    return std::nullopt;
}

// The kernel supplies the peer's uid, so the check does not rest on anything the peer sends.
bool SameUser(int connection) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == ::geteuid();
}

}  // namespace

// Owns the socket, the wake pipe and the thread. Descriptors start at -1, so one that is only
// partly set up can be destroyed at any point.
struct SingleInstance::Listener {
    int socketFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread thread;

    ~Listener() {
        // The thread is joined before the descriptors are closed, since Run still polls them until
        // it returns.
        if (thread.joinable()) {
            char stop = 0;
            (void)!::write(wakeWrite, &stop, 1);
            thread.join();
        }
        for (int fd : {socketFd, wakeRead, wakeWrite}) {
            if (fd >= 0) ::close(fd);
        }
    }

    // Serves one connection at a time on the listener's thread. bringForward runs there too, and
    // the destructor waits for it, so the callback must not destroy the SingleInstance.
    void Run(const BringForward& bringForward) const {
        for (;;) {
            pollfd ready[2] = {{socketFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The stop byte is never read out of the pipe, so a stop that ended ReadRequest early
            // is still seen here on the next round.
            if (ready[1].revents != 0) return;
            int connection = ::accept4(socketFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
                    pollfd wake{wakeRead, POLLIN, 0};
                    // The pause polls the wake pipe, so a stop request cuts it short.
                    if (::poll(&wake, 1, kAcceptRetryMs) > 0) return;
                }
                continue;
            }
            if (SameUser(connection)) {
                if (auto title = ReadRequest(connection, wakeRead)) bringForward(*title);
            }
            ::close(connection);
        }
    }
};

SingleInstance::SingleInstance(std::string_view name) {
    LockDirectory directory = RuntimeDirectory();
    diagnostic_ = std::move(directory.problem);
    if (!directory.path) return;
    lockPath_ = *directory.path / (std::string(name) + ".lock");
    socketPath_ = *directory.path / (std::string(name) + ".socket");
    // Said after what the choice of the directory had to say, in the same line.
    auto say = [this](const std::string& text) {
        diagnostic_ += (diagnostic_.empty() ? "" : "; ") + text;
    };
    // O_CLOEXEC matters here: a child program that inherited the descriptor would keep the lock
    // held after this copy ended.
    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        const std::string cause = std::strerror(errno);
        say("cannot open the single-instance lock " + lockPath_.string() + ": " + cause +
            "; remove it if no copy runs (a run as another user, such as one under sudo, may " +
            "have left it)");
        return;
    }
    // The kernel drops the lock when its holder dies, so a crash leaves the file behind but not
    // the lock.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::First;
    } else if (errno == EWOULDBLOCK) {
        state_ = State::Second;
    } else {
        const std::string cause = std::strerror(errno);
        say("cannot take the single-instance lock " + lockPath_.string() + ": " + cause +
            "; point XDG_RUNTIME_DIR at a local private directory");
    }
}

SingleInstance::~SingleInstance() {
    if (listener_) {
        // The socket goes while the lock is still held. Were the lock released first, a new copy
        // could become the first and bind its own socket, which the unlink would then remove.
        listener_.reset();
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

// Does nothing unless this copy is the first and not yet listening. On an early return the local
// listener closes whatever it had opened.
void SingleInstance::AnswerLaterCopies(BringForward bringForward) {
    if (state_ != State::First || listener_) return;
    sockaddr_un address;
    if (!FillAddress(socketPath_, address)) return;
    auto listener = std::make_unique<Listener>();
    listener->socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int wake[2];
    if (listener->socketFd < 0 || ::pipe2(wake, O_CLOEXEC) != 0) return;
    listener->wakeRead = wake[0];
    listener->wakeWrite = wake[1];
    // A socket left behind by a copy that died is stale: the lock says no copy listens.
    ::unlink(socketPath_.c_str());
    if (::bind(listener->socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener->socketFd, 4) != 0) {
        return;
    }
    // The raw pointer stays valid when listener_ takes over, because only the unique_ptr moves,
    // not the object.
    listener->thread = std::thread([raw = listener.get(), call = std::move(bringForward)] {
        raw->Run(call);
    });
    listener_ = std::move(listener);
}

// Best effort: no failure is reported. The reader stops at the first line feed, so a title
// containing one arrives cut there.
void SingleInstance::AskToBringForward(std::string_view title) const {
    if (state_ != State::Second) return;
    sockaddr_un address;
    if (!FillAddress(socketPath_, address)) return;
    int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return;
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::string request = std::string(title) + "\n";
        (void)!::send(connection, request.data(), request.size(), MSG_NOSIGNAL);
    }
    ::close(connection);
}

namespace {

// Why `directory` is no private directory of the user; empty when it is one.
std::string PrivacyProblem(const std::filesystem::path& directory) {
    // lstat looks at the link itself, so a link to a private directory is refused as "not a
    // directory".
    struct stat status{};
    if (::lstat(directory.c_str(), &status) != 0) return std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return "not a directory";
    if (status.st_uid != ::geteuid()) return "owned by user " + std::to_string(status.st_uid);
    // Any permission for group or others counts: 0700 passes, 0750 leaves 050 and is refused.
    if ((status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return std::string("open to others (mode ") + mode + ")";
    }
    return {};
}

}  // namespace

// Prefers XDG_RUNTIME_DIR, else a directory below the user's state directory. Success is told by
// the path, not by an empty problem: both are set when the fallback replaces a refused
// XDG_RUNTIME_DIR.
LockDirectory RuntimeDirectory() {
    LockDirectory found;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        const std::string problem = PrivacyProblem(runtime);
        if (problem.empty()) {
            found.path = std::filesystem::path(runtime);
            return found;
        }
        found.problem = "XDG_RUNTIME_DIR " + std::string(runtime) + " is no private directory of " +
                        "this user (" + problem + ")";
    }
    auto state = UserStateDirectory();
    if (!state) {
        found.problem += (found.problem.empty() ? "" : "; ") +
                         std::string("no home directory for the single-instance lock; set ") +
                         "XDG_RUNTIME_DIR or XDG_STATE_HOME to a private directory of this user";
        return found;
    }
    const std::filesystem::path directory = *state / kStateDirectoryName;
    (void)CreatePrivateDirectories(*state);  // a failure shows as the directory below it missing
    const std::string problem = MakePrivateDirectory(directory);
    if (!problem.empty()) {
        found.problem += (found.problem.empty() ? "" : "; ") + std::string("the directory ") +
                         directory.string() + " for the single-instance lock is unusable (" +
                         problem + "); remove it, or make it this user's with mode 0700";
        return found;
    }
    found.path = directory;
    // An unset XDG_RUNTIME_DIR leaves the problem empty, so that fallback goes unmentioned.
    if (!found.problem.empty()) {
        found.problem += "; the lock is kept in " + directory.string() +
                         " instead: make XDG_RUNTIME_DIR the user's own, mode 0700";
    }
    return found;
}

// An existing entry is accepted only if it passes the same check; its owner and mode are not
// changed.
std::string MakePrivateDirectory(const std::filesystem::path& directory) {
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
    return PrivacyProblem(directory);
}

}  // namespace vantrel::platform
