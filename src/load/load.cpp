#include "load/load.h"

#include <chrono>
#include <utility>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartPollPause = 1ms;

}  // namespace

Load::Load(std::unique_ptr<platform::SerialDevice> device, platform::Clock& clock,
           std::ostream& err)
    : port_(std::move(device)), clock_(clock), err_(err) {}

Load::Load(platform::SerialDevice& device, platform::Clock& clock, std::ostream& err)
    : port_(device), clock_(clock), err_(err) {}

void Load::startWorker(WorkerBody body) {
    {
        std::lock_guard hold(job_.lock);
        if (job_.fields.workerHandle != 0) return;
    }
    // An earlier worker that has unregistered may still be returning; it takes no lock
    // any more, so it can be waited for outside the lock.
    workerThread_.join();
    {
        std::lock_guard hold(job_.lock);
        if (!workerThread_.start([this, body = std::move(body)](std::stop_token stop) {
                LoadContext context{port_, job_, clock_, observers_, std::move(stop), err_};
                body(context);
            })) {
            job_.fields.result = LoadResult::Failed;
            return;
        }
        job_.fields.workerHandle = ++lastWorkerHandle_;
        workerStop_ = workerThread_.stopSource();
        job_.stopCause.clear();
    }
    for (;;) {
        clock_.sleep(kStartPollPause);
        std::lock_guard hold(job_.lock);
        if ((job_.fields.workerFlags & kWorkerStartedBit) != 0) {
            job_.fields.workerFlags &= ~kWorkerStartedBit;
            return;
        }
    }
}

void Load::requestStop(std::string_view cause) {
    std::stop_source stop;
    {
        std::lock_guard hold(job_.lock);
        stop = workerStop_;
        // In place before the request: the worker reads it once it sees the request.
        if (job_.stopCause.empty()) job_.stopCause = cause;
    }
    stop.request_stop();
}

void Load::waitForWorkerEnd() {
    workerThread_.join();
    std::lock_guard hold(job_.lock);
    job_.fields.workerHandle = 0;
}

void Load::resetJob(PortIndex port) {
    ResetJobFields(job_);
    LoadContext context{port_, job_, clock_, observers_, {}, err_};
    ClosePort(context, port);
}

}  // namespace vantrel
