/*
 * Keeps one running copy per user with a file lock, and lets later copies reach the first over a
 * Unix socket. The constructor settles the state once: whoever gets the lock is first, whoever
 * finds it taken is second. The first copy then starts a listener thread that accepts a
 * connection, checks its user, reads one title and hands it to the callback. A second copy
 * connects, sends its title and closes without waiting for an answer. The lock is the authority,
 * and the socket file is replaced or removed only by the copy that holds it.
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
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vantrel::platform {
namespace {

// A request is the window title and a line feed; a later copy that sends nothing within
// this time is dropped so that it cannot hold up the next one.
constexpr int kRequestTimeoutMs = 1000;
constexpr std::size_t kMaxRequestBytes = 256;

bool FillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The terminating null must fit too, so a path exactly as long as sun_path is refused rather
    // than cut to the name of another socket.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Reads one request line from a connected later copy; nothing on silence, overflow or EOF
// before the line feed.
std::optional<std::string> ReadRequest(int connection) {
    std::string request;
    char buffer[64];
    // The limit is checked before each read, not after: with 255 bytes gathered, one more read of
    // up to 64 is still taken, and a line feed in it completes the request.
    while (request.size() < kMaxRequestBytes) {
        pollfd ready{connection, POLLIN, 0};
        if (::poll(&ready, 1, kRequestTimeoutMs) <= 0) return std::nullopt;
        ssize_t count = ::read(connection, buffer, sizeof buffer);
        if (count <= 0) return std::nullopt;
        request.append(buffer, static_cast<std::size_t>(count));
        auto end = request.find('\n');
        if (end != std::string::npos) return request.substr(0, end);
    }
    return std::nullopt;
}

bool SameUser(int connection) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel supplies these credentials, so the answer does not rest on anything the other end
    // sends.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == ::geteuid();
}

}  // namespace

struct SingleInstance::Listener {
    int socketFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread thread;

    ~Listener() {
        // The thread polls without a time-out, so a byte in the pipe is what wakes it. It must be
        // joined before the descriptors are closed, because it still uses them. A callback in
        // progress is waited for, so it must not itself wait for the thread that destroys this
        // object.
        if (thread.joinable()) {
            char stop = 0;
            (void)!::write(wakeWrite, &stop, 1);
            thread.join();
        }
        for (int fd : {socketFd, wakeRead, wakeWrite}) {
            if (fd >= 0) ::close(fd);
        }
    }

    void Run(const BringForward& bringForward) const {
        for (;;) {
            pollfd ready[2] = {{socketFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the socket, so that a stop wins over connections still queued.
            if (ready[1].revents != 0) return;
            int connection = ::accept4(socketFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            if (SameUser(connection)) {
                if (auto title = ReadRequest(connection)) bringForward(*title);
            }
            ::close(connection);
        }
    }
};

SingleInstance::SingleInstance(std::string_view name) {
    auto directory = RuntimeDirectory();
    if (!directory) return;
    lockPath_ = *directory / (std::string(name) + ".lock");
    socketPath_ = *directory / (std::string(name) + ".socket");
    // O_CLOEXEC matters for the lock itself: a program started from here would otherwise inherit
    // the descriptor and keep the lock held after this copy has ended.
    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return;
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::First;
    } else if (errno == EWOULDBLOCK) {
        // Any other error leaves the state at Failed, so neither the listening nor the asking side
        // does anything.
        state_ = State::Second;
    }
}

SingleInstance::~SingleInstance() {
    if (listener_) {
        // The order matters: the thread ends first, then the socket file goes while the lock is
        // still held. Were the lock given up first, a new first copy could bind its socket and
        // have it removed here. The lock file itself stays; closing its descriptor frees the lock.
        listener_.reset();
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

void SingleInstance::AnswerLaterCopies(BringForward bringForward) {
    if (state_ != State::First || listener_) return;
    sockaddr_un address;
    if (!FillAddress(socketPath_, address)) return;
    auto listener = std::make_unique<Listener>();
    listener->socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int wake[2];
    // On this and the later early returns the Listener's destructor closes what was opened; its
    // thread is not joinable yet.
    if (listener->socketFd < 0 || ::pipe2(wake, O_CLOEXEC) != 0) return;
    listener->wakeRead = wake[0];
    listener->wakeWrite = wake[1];
    // A socket left behind by a copy that died is stale: the lock says no copy listens.
    ::unlink(socketPath_.c_str());
    if (::bind(listener->socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener->socketFd, 4) != 0) {
        return;
    }
    // The raw pointer stays valid when the unique_ptr is moved below, since the Listener itself
    // does not move.
    listener->thread = std::thread([raw = listener.get(), call = std::move(bringForward)] {
        raw->Run(call);
    });
    listener_ = std::move(listener);
}

void SingleInstance::AskToBringForward(std::string_view title) const {
    if (state_ != State::Second) return;
    sockaddr_un address;
    if (!FillAddress(socketPath_, address)) return;
    int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return;
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // The line feed ends the request, so a title that contains one arrives cut off there.
        std::string request = std::string(title) + "\n";
        (void)!::send(connection, request.data(), request.size(), MSG_NOSIGNAL);
    }
    ::close(connection);
}

std::optional<std::filesystem::path> RuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') return std::filesystem::path(runtime);
    return PrivateDirectory("/tmp/vantrel-" + std::to_string(::geteuid()));
}

std::optional<std::filesystem::path> PrivateDirectory(const std::filesystem::path& directory) {
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat status{};
    // lstat does not follow a link, so a link planted under this name fails the directory test.
    // The mask refuses any right for group or others: mode 0750 leaves 050 and is turned down.
    if (::lstat(directory.c_str(), &status) != 0) return std::nullopt;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return directory;
}

}  // namespace vantrel::platform
