#include "job/load_job.h"

#include <chrono>
#include <utility>

#include "link/load_stop.h"
#include "platform/clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartPollPause = 1ms;

// Each load's worker, and whoever drives a load of its own, is bound to it.
thread_local Load* boundLoad = nullptr;

}  // namespace

Load& CurrentLoad() {
    static Load programLoad;
    return boundLoad != nullptr ? *boundLoad : programLoad;
}

LoadScope::LoadScope(Load& load) : previous_(std::exchange(boundLoad, &load)), port_(load.port()) {}

LoadScope::~LoadScope() { boundLoad = previous_; }

void ResetJob(PortIndex port) {
    {
        std::lock_guard hold(job_detail::Lock());
        auto& job = job_detail::Record();
        job.workerHandle = 0;
        job.argumentCount = 0;
        for (auto& slot : job.argumentSlots) slot.clear();
        job.phase = LoadPhase::Ready;
        job.result = LoadResult::NoError;
        job.revision.clear();
        job.bytesSent = 0;
        job.currentFile.clear();
        job.fileSize = 0;
        job.fileTotal = 0;
    }
    ClosePort(port);
}

void Load::startWorker(WorkerBody body) {
    {
        std::lock_guard hold(lock_);
        if (record_.workerHandle != 0) return;
    }
    // An earlier worker that has unregistered may still be returning; it takes no lock
    // any more, so it can be waited for outside the lock.
    workerThread_.join();
    {
        std::lock_guard hold(lock_);
        if (!workerThread_.start([this, body = std::move(body)](std::stop_token stop) {
                LoadScope load(*this);
                LoadStopScope scope(std::move(stop));
                body();
            })) {
            record_.result = LoadResult::Failed;
            return;
        }
        record_.workerHandle = ++lastWorkerHandle_;
        workerStop_ = workerThread_.stopSource();
        stopCause_.clear();
    }
    auto& clock = platform::CurrentClock();
    for (;;) {
        clock.sleep(kStartPollPause);
        std::lock_guard hold(lock_);
        if ((record_.workerFlags & kWorkerStartedBit) != 0) {
            record_.workerFlags &= ~kWorkerStartedBit;
            return;
        }
    }
}

void Load::requestStop(std::string_view cause) {
    std::stop_source stop;
    {
        std::lock_guard hold(lock_);
        stop = workerStop_;
        // In place before the request: the worker reads it once it sees the request.
        if (stopCause_.empty()) stopCause_ = cause;
    }
    stop.request_stop();
}

std::string Load::stopCause() {
    std::lock_guard hold(lock_);
    return stopCause_;
}

void Load::waitForWorkerEnd() {
    workerThread_.join();
    std::lock_guard hold(lock_);
    record_.workerHandle = 0;
}

void StartLoadWorker(WorkerBody body) { CurrentLoad().startWorker(std::move(body)); }

void SignalWorkerStarted() {
    std::lock_guard hold(job_detail::Lock());
    job_detail::Record().workerFlags |= kWorkerStartedBit;
}

void EndLoadWorker() {
    std::lock_guard hold(job_detail::Lock());
    if (job_detail::Record().workerHandle != 0) job_detail::Record().workerHandle = 0;
}

void RequestLoadStop(std::string_view cause) { CurrentLoad().requestStop(cause); }

std::string LoadStopCause() { return CurrentLoad().stopCause(); }

void WaitForWorkerEnd() { CurrentLoad().waitForWorkerEnd(); }

std::string ReadArgumentSlot(int index) {
    std::lock_guard hold(job_detail::Lock());
    return job_detail::Record().argumentSlots.at(static_cast<std::size_t>(index));
}

void SetArgumentSlot(int index, std::string_view text) {
    std::lock_guard hold(job_detail::Lock());
    job_detail::Record().argumentSlots.at(static_cast<std::size_t>(index)).assign(text);
}

void SetLoadResult(LoadResult code) { WriteJob(&LoadJob::result, code); }

void SetRevision(std::string_view text) { WriteJob(&LoadJob::revision, std::string(text)); }

}  // namespace vantrel
