#pragma once

#include <chrono>

namespace vantrel::platform {

// A request that the process end: SIGINT, SIGTERM and SIGHUP on POSIX; on Windows the
// console's CTRL_C_EVENT, CTRL_BREAK_EVENT and CTRL_CLOSE_EVENT, and the end of the
// vantrel-bootloader.com that started the program, however it ended. The first one is only
// noted in the handler, and makes waitable() ready: the user-interface thread then stops the
// running load and ends its window, so that the port is closed the normal way. A second signal
// or console event ends the process at once, as it would end without a handler. The system ends
// a process soon after its console's close has been handled: that handler holds the end off for
// a few seconds, in which the load stops and the process ends by itself.
// Objects alive at the same time share one request; the last to go puts the earlier handlers
// back. On the user-interface thread only.
class StopSignals {
public:
#ifdef _WIN32
    using Waitable = void*;  // a manual-reset event's HANDLE, signalled while ready
    static constexpr Waitable kNoWaitable = nullptr;
#else
    using Waitable = int;  // a pipe's read end, readable while ready
    static constexpr Waitable kNoWaitable = -1;
#endif

    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // What an event loop waits on: ready from the first request on, until take().
    // kNoWaitable when none could be made (the request is then seen through Received() alone).
    Waitable waitable() const;
    // True once, after the first request; waitable() is no longer ready afterwards.
    bool take();
    // Sleeps until `due`; false when a request that the process end woke it first (waitable()
    // is ready).
    bool waitUntil(std::chrono::steady_clock::time_point due) const;
    // True from the first request on.
    static bool Received();
    // The first request's name: the signal's ("SIGINT", "SIGTERM", "SIGHUP"), the console
    // event's ("CTRL_C_EVENT", "CTRL_BREAK_EVENT", "CTRL_CLOSE_EVENT") or "LAUNCHER_ENDED";
    // empty before it.
    static const char* FirstName();
};

}  // namespace vantrel::platform
