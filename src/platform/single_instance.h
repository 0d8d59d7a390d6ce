#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One running copy: the named mutex of the program. On Windows the system's named mutex of the
// session; a later copy finds the first copy's window by its title (a dialog's, of class
// "#32770") and brings it forward itself. On POSIX, per user, a lock file beside a Unix socket: the
// first copy holds the lock and listens; a later copy fails to get the lock, connects and asks the
// first copy to bring its window forward.
namespace vantrel::platform {

class SingleInstance {
public:
    enum class State {
        Failed,  // the lock could not be created: no mutex; no usable directory, no lock file
        First,   // this copy holds the lock
        Second,  // another copy (of this user, on POSIX) holds it
    };
    using BringForward = std::function<void(const std::string& title)>;

    // Creates the lock `name` and tries to take it: the mutex `name` created initially owned
    // (Windows); the lock file `name` in the runtime directory (POSIX).
    explicit SingleInstance(std::string_view name);
    // Releases the lock (the mutex: on the thread that created it); on POSIX also stops
    // answering and removes the socket (first copy).
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    State state() const { return state_; }
    // One line for standard error when the lock could not be had (Failed) or had to go to the
    // fallback directory: what went wrong, where, and how to mend it. Empty otherwise.
    const std::string& Diagnostic() const { return diagnostic_; }

    // First copy: from now until destruction, each request of a later copy of the same user
    // reaches `bringForward` with the window title it asks for, on a thread of its own.
    // Requests from other users are closed unanswered. On Windows there are no requests: a
    // later copy brings the window forward itself.
    void AnswerLaterCopies(BringForward bringForward);

    // Second copy: brings forward the first copy's top-level window titled exactly `title` (on
    // Windows, of a dialog's class):
    // restored when minimised, then its last active pop-up (a message box, the About box; else
    // the window itself) to the foreground. On Windows this copy does it; on POSIX it asks the
    // first copy, and does nothing when that one does not listen (yet).
    void AskToBringForward(std::string_view title) const;

private:
    State state_ = State::Failed;
    std::string diagnostic_;
#ifdef _WIN32
    void* mutex_ = nullptr;  // the mutex's HANDLE
#else
    struct Listener;

    std::filesystem::path lockPath_;
    std::filesystem::path socketPath_;
    int lockFd_ = -1;
    std::unique_ptr<Listener> listener_;
#endif
};

#ifndef _WIN32  // the directory of the lock file and the socket

// Where the lock and the socket go, and what was wrong on the way (one line, empty when
// nothing was). No path when no private directory can be had.
struct LockDirectory {
    std::optional<std::filesystem::path> path;
    std::string problem;
};

// $XDG_RUNTIME_DIR when it is a private directory of the user (see MakePrivateDirectory; it
// is never created). Else "vantrel-bootloader" in the user's state directory ($XDG_STATE_HOME when
// the user owns it, else ~/.local/state of the user's home in the password database), which
// only the user can create; a set but unusable $XDG_RUNTIME_DIR is then named in `problem`.
LockDirectory RuntimeDirectory();

// Creates `directory` with mode 0700 if it does not exist. Empty when it is a directory (not a
// link) that the user owns and nobody else may enter; otherwise why not, in a few words.
std::string MakePrivateDirectory(const std::filesystem::path& directory);

#endif

}  // namespace vantrel::platform
