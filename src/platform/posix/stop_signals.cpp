#include "platform/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <thread>
#include <utility>

#include "platform/port_holders.h"

namespace vantrel::platform {
namespace {

constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP};

static_assert(std::atomic<int>::is_always_lock_free, "the handler counts without a lock");
std::atomic<int> signalsReceived{0};
std::atomic<bool> taken{false};
std::atomic<int> firstSignal{0};
// The objects alive now: the first installs the handlers, the last puts the earlier ones back.
int instances = 0;
int wakeRead = -1;
int wakeWrite = -1;
std::array<struct sigaction, kStopSignals.size()> earlierActions{};

extern "C" void OnStopSignal(int number) {
    int none = 0;
    firstSignal.compare_exchange_strong(none, number);
    if (signalsReceived.fetch_add(1) > 0) {
        // The second request is not asked twice: the process ends now.
        RemoveOurLockFiles();
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    const int savedErrno = errno;
    const char byte = 1;
    if (wakeWrite >= 0) (void)!::write(wakeWrite, &byte, 1);
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals() {
    if (instances++ > 0) return;
    signalsReceived = 0;
    taken = false;
    firstSignal = 0;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    ::sigemptyset(&action.sa_mask);
    for (int number : kStopSignals) ::sigaddset(&action.sa_mask, number);
    // A call that the signal interrupts goes on (a write to standard error, the lock of the
    // records file): the request is seen through the pipe, and no wait of a load lasts longer
    // than a second without looking at it, so no call needs breaking.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        ::sigaction(kStopSignals[i], &action, &earlierActions[i]);
    }
}

StopSignals::~StopSignals() {
    if (--instances > 0) return;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        ::sigaction(kStopSignals[i], &earlierActions[i], nullptr);
    }
    const int read = std::exchange(wakeRead, -1);
    const int write = std::exchange(wakeWrite, -1);
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
}

StopSignals::Waitable StopSignals::waitable() const { return wakeRead; }

bool StopSignals::take() {
    if (!Received() || taken.exchange(true)) return false;
    char byte = 0;
    while (wakeRead >= 0 && ::read(wakeRead, &byte, 1) > 0) {
    }
    return true;
}

bool StopSignals::waitUntil(std::chrono::steady_clock::time_point due) const {
    if (wakeRead < 0) {
        std::this_thread::sleep_until(due);
        return true;
    }
    for (;;) {
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd ready{wakeRead, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) return false;
    }
}

bool StopSignals::Received() { return signalsReceived.load() > 0; }

const char* StopSignals::FirstName() {
    switch (firstSignal.load()) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "";
    }
}

}  // namespace vantrel::platform
