#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>

#include "job/load_job.h"
#include "link/load_context.h"
#include "link/load_observer.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "platform/worker_thread.h"

namespace vantrel {

// The body of a load's worker, such as LoadWorkerMain: it runs with the load's context.
using WorkerBody = std::function<void(LoadContext& load)>;

// One load: its job record, its port, its clock, its observers, its worker and the stream for
// what it says on standard error. Nothing is shared between two loads. The owner drives it
// through the members below, from any thread; its worker gets all of it as a LoadContext.
class Load {
public:
    // A load on a device of its own.
    Load(std::unique_ptr<platform::SerialDevice> device, platform::Clock& clock, std::ostream& err);
    // A load on a device that the caller owns and keeps while the load lives.
    Load(platform::SerialDevice& device, platform::Clock& clock, std::ostream& err);
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    JobRecord& job() { return job_; }
    SerialPort& port() { return port_; }
    platform::Clock& clock() { return clock_; }

    // Has `observer` see every report of the load's workers; before a worker starts.
    void watch(LoadObserver& observer) { observers_.add(observer); }

    // Starts `body` on the worker thread and returns once it has called SignalWorkerStarted.
    // While a worker is registered it starts nothing. When no thread can be created the result
    // becomes Failed and no worker is registered.
    void startWorker(WorkerBody body);
    // Asks the running worker to end at its next step, with Aborted; `cause` says what asked
    // ("SIGINT", "window", ...), the first request's is kept. Nothing happens when no worker
    // runs, nor to the next one started.
    void requestStop(std::string_view cause);
    // What asked the running worker to stop; empty while nothing has.
    std::string stopCause() { return LoadStopCause(job_); }
    // Waits until the worker thread has ended, then clears its registration. For the owner's
    // end, before the record may go away.
    void waitForWorkerEnd();
    // Clears every field of the job but workerFlags and fullLoad, then closes the port (index
    // below 256). Not while a worker runs.
    void resetJob(PortIndex port);

private:
    JobRecord job_;
    SerialPort port_;
    platform::Clock& clock_;
    std::ostream& err_;
    LoadObserverFanOut observers_;
    std::uint64_t lastWorkerHandle_ = 0;
    // The stop of the worker started last, under the job lock: a stop may be asked from any
    // thread.
    std::stop_source workerStop_;
    // Declared last, so that the worker ends before the rest goes.
    platform::WorkerThread workerThread_;
};

}  // namespace vantrel
