/*
 * Runs a program as a child process in a group of its own and gathers what it writes. The
 * constructor prepares arguments, environment and descriptors, forks, and starts a thread that
 * reads the output pipe, plus a second one when standard error is a pseudo-terminal. Both threads
 * append to buffers under one mutex, which the waiting and reading methods also take. A positive
 * pid_ means the child is not yet reaped; the group is killed before the threads are joined, since
 * they end only when the writing sides are closed.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace vantrel::test {

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory,
                       const std::map<std::string, std::string>& environment,
                       ErrorOutput errorOutput) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        // Only the first equals sign splits, so "A=b=c" gives the name A and the value "b=c".
        auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Removed before the caller's entries go in, so a test can still set either one itself.
    merged.erase("DISPLAY");
    merged.erase("WAYLAND_DISPLAY");
    for (const auto& [name, value] : environment) merged[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : merged) envText.push_back(name + "=" + value);

    std::vector<std::string> argText = {program};
    argText.insert(argText.end(), arguments.begin(), arguments.end());

    // Everything the child needs is prepared before the fork: after it, only async-signal-safe
    // calls.
    std::vector<char*> argv;
    // These pointers lead into the strings of argText, which must stay unchanged until execve.
    for (auto& text : argText) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    // The copies made by dup2 lack the close-on-exec flag, so the program keeps its standard
    // streams but not these extra descriptors.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    int errorFd = pipeFds[1];
    if (errorOutput == ErrorOutput::ReaderGone) {
        int unread[2];
        if (::pipe2(unread, O_CLOEXEC) != 0) return;
        ::close(unread[0]);
        // With the read end closed, a write to standard error raises SIGPIPE, or fails with EPIPE
        // if that is ignored.
        errorFd = unread[1];
    }
    if (errorOutput == ErrorOutput::Terminal) {
        terminalFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminalFd_ < 0 || ::grantpt(terminalFd_) != 0 || ::unlockpt(terminalFd_) != 0) return;
        errorFd = ::open(::ptsname(terminalFd_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (errorFd < 0) return;
        winsize size{};
        size.ws_row = kTerminalLines;
        size.ws_col = kTerminalColumns;
        ::ioctl(errorFd, TIOCSWINSZ, &size);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(errorFd, STDERR_FILENO);
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        if (::chdir(directory.c_str()) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The child leads a process group of its own, set on both sides of the fork so that it is
    // set before either goes on.
    if (pid_ > 0) {
        ::setpgid(pid_, pid_);
        // Kept apart from pid_, which becomes -1 once the child is reaped while others of its
        // group may still run.
        group_ = pid_;
    }
    ::close(pipeFds[1]);
    // The parent must give up its write ends, or the reader would never see end of file. By
    // default both names hold the same descriptor, which must be closed only once.
    if (errorFd != pipeFds[1]) ::close(errorFd);
    outputFd_ = pipeFds[0];
    if (terminalFd_ >= 0) {
        // Read until the child's side is closed for good (EIO).
        terminalReader_ = std::thread([this] {
            char buffer[4096];
            for (ssize_t count; (count = ::read(terminalFd_, buffer, sizeof buffer)) > 0;) {
                std::lock_guard hold(mutex_);
                terminalOutput_.append(buffer, static_cast<std::size_t>(count));
            }
        });
    }
    reader_ = std::thread([this] {
        char buffer[4096];
        for (;;) {
            ssize_t count = ::read(outputFd_, buffer, sizeof buffer);
            if (count <= 0) break;
            std::lock_guard hold(mutex_);
            output_.append(buffer, static_cast<std::size_t>(count));
            changed_.notify_all();
        }
    });
}

ProgramRun::~ProgramRun() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    EndGroup();
    if (reader_.joinable()) reader_.join();
    if (terminalReader_.joinable()) terminalReader_.join();
    if (outputFd_ >= 0) ::close(outputFd_);
    if (terminalFd_ >= 0) ::close(terminalFd_);
}

bool ProgramRun::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock hold(mutex_);
    // The whole text so far is searched, so a match split between two reads is found, and one
    // already there returns at once.
    return changed_.wait_for(hold, timeout,
                             [&] { return output_.find(text) != std::string::npos; });
}

// Returns the exit code, or -1 on a time-out, a death by signal or a child already reaped.
int ProgramRun::finish(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            EndGroup();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    EndGroup();
    // Joining first means that output() is complete once finish returns normally.
    if (reader_.joinable()) reader_.join();
    if (terminalReader_.joinable()) terminalReader_.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ProgramRun::EndGroup() {
    // The group outlives its leader while a process of it runs, and its number is not given to
    // another process until then.
    if (group_ > 0) ::kill(-group_, SIGKILL);
    group_ = -1;
}

bool ProgramRun::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // Zero means still running. An ended child is reaped here and its status dropped, so a later
    // finish returns -1.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
}

void ProgramRun::signal(int number) {
    // The check matters because kill with -1 would signal every process it may reach.
    if (pid_ > 0) ::kill(pid_, number);
}

bool ProgramRun::waitForSignalsTaken(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string status = "/proc/" + std::to_string(pid_) + "/status";
    do {
        std::ifstream in(status);
        // The mask of the signals sent to the process and not yet delivered, in hexadecimal.
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with("ShdPnd:")) continue;
            // The search starts at 7, the length of "ShdPnd:". A pending SIGINT, number 2, shows
            // as a mask ending in 2, so the loop goes on until all digits are 0.
            const std::string mask = line.substr(line.find_first_not_of(" \t", 7));
            if (mask.find_first_not_of('0') == std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::string ProgramRun::output() {
    std::lock_guard hold(mutex_);
    return output_;
}

std::string ProgramRun::terminalOutput() {
    std::lock_guard hold(mutex_);
    return terminalOutput_;
}

}  // namespace vantrel::test
