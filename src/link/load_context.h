#pragma once

#include <ostream>
#include <stop_token>

#include "job/load_job.h"
#include "link/load_observer.h"
#include "link/serial_port.h"
#include "platform/clock.h"

namespace vantrel {

// What one load acts on: its port, its job record, its clock, its observer, the token that
// asks it to stop, and the stream for what it says on standard error. Every function of a
// load takes it first; nothing is shared between two loads.
struct LoadContext {
    SerialPort& port;
    JobRecord& job;
    platform::Clock& clock;
    LoadObserver& observer;
    // Asks the load to stop: by a signal to the process, or by whoever owns the load. The load
    // checks it at each of its steps (a block, a wait, a read, none longer than a second) and
    // then ends with Aborted.
    std::stop_token stop;
    std::ostream& err;
};

// Whether the load has been asked to stop.
inline bool LoadStopRequested(const LoadContext& load) { return load.stop.stop_requested(); }

}  // namespace vantrel
