#pragma once

#include <chrono>

namespace vantrel::platform {

// SIGINT, SIGTERM and SIGHUP: a request that the process end. The first one is only noted in
// the handler, and makes descriptor() readable: the user-interface thread then stops the
// running load and ends its window, so that the port is closed the normal way. A second one
// ends the process at once, as the signal would without a handler.
// Objects alive at the same time share one request; the last to go puts the earlier handlers
// back. On the user-interface thread only.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable from the first signal on, until take(); -1 when no pipe could be made (the
    // request is then seen through Received() alone).
    int descriptor() const;
    // True once, after the first signal; the descriptor is no longer readable afterwards.
    bool take();
    // Sleeps until `due`; false when a request that the process end woke it first (the
    // descriptor is readable).
    bool waitUntil(std::chrono::steady_clock::time_point due) const;
    // True from the first signal on.
    static bool Received();
    // The first signal's name ("SIGINT", "SIGTERM", "SIGHUP"); empty before it.
    static const char* FirstName();
};

}  // namespace vantrel::platform
