#include "job/load_job.h"

#include <chrono>
#include <stop_token>
#include <utility>

#include "link/load_stop.h"
#include "platform/clock.h"
#include "platform/worker_thread.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartPollPause = 1ms;

platform::WorkerThread workerThread;
std::uint64_t lastWorkerHandle = 0;
// The stop of the worker started last, under the job lock: a stop may be asked from any thread.
std::stop_source workerStop;

}  // namespace

namespace job_detail {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

LoadJob& Record() {
    static LoadJob record;
    return record;
}

}  // namespace job_detail

using job_detail::Lock;
using job_detail::Record;

void ResetJob(PortIndex port) {
    {
        std::lock_guard hold(Lock());
        auto& job = Record();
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

void StartLoadWorker(WorkerBody body) {
    if (ReadJob(&LoadJob::workerHandle) != 0) return;
    // An earlier worker that has unregistered may still be returning; it takes no lock
    // any more, so it can be waited for outside the lock.
    workerThread.join();
    {
        std::lock_guard hold(Lock());
        if (!workerThread.start([body](std::stop_token stop) {
                LoadStopScope scope(std::move(stop));
                body();
            })) {
            Record().result = LoadResult::Failed;
            return;
        }
        Record().workerHandle = ++lastWorkerHandle;
        workerStop = workerThread.stopSource();
    }
    auto& clock = platform::CurrentClock();
    do {
        clock.sleep(kStartPollPause);
    } while ((ReadJob(&LoadJob::workerFlags) & kWorkerStartedBit) == 0);
    std::lock_guard hold(Lock());
    Record().workerFlags &= ~kWorkerStartedBit;
}

void SignalWorkerStarted() {
    std::lock_guard hold(Lock());
    Record().workerFlags |= kWorkerStartedBit;
}

void EndLoadWorker() {
    std::lock_guard hold(Lock());
    if (Record().workerHandle != 0) Record().workerHandle = 0;
}

void RequestLoadStop() {
    std::stop_source stop;
    {
        std::lock_guard hold(Lock());
        stop = workerStop;
    }
    stop.request_stop();
}

void WaitForWorkerEnd() {
    workerThread.join();
    WriteJob(&LoadJob::workerHandle, std::uint64_t{0});
}

std::string ReadArgumentSlot(int index) {
    std::lock_guard hold(Lock());
    return Record().argumentSlots.at(static_cast<std::size_t>(index));
}

void SetArgumentSlot(int index, std::string_view text) {
    std::lock_guard hold(Lock());
    Record().argumentSlots.at(static_cast<std::size_t>(index)).assign(text);
}

void SetLoadResult(LoadResult code) { WriteJob(&LoadJob::result, code); }

void SetRevision(std::string_view text) { WriteJob(&LoadJob::revision, std::string(text)); }

}  // namespace vantrel
