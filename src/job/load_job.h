#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "link/serial_port.h"
#include "platform/worker_thread.h"

namespace vantrel {

enum class LoadPhase : std::int32_t {
    Ready = 0,
    Connecting = 1,
    Erasing = 2,
    Writing = 3,
    CompletedLoaderOnly = 6,
    Completed = 7,
};

enum class LoadResult : std::int32_t {
    NoError = 0,
    Aborted = 1,
    TimedOut = 2,
    ChecksumFailed = 3,
    FileMissing = 4,
    MaintenanceState = 5,
    Failed = -1,
};

constexpr std::uint32_t kWorkerStartedBit = 0x1;
// Every name, slot and path of a load fits 79 characters (an 80-character text on the
// instrument's side of the program); longer ones are refused, never cut short.
constexpr std::size_t kMaxTextLength = 79;
constexpr int kArgumentSlotCount = 11;

// The record that a load's worker and whoever watches the load share. Read and write it only
// through the functions below: each takes the load's job lock for one field.
struct LoadJob {
    std::uint64_t workerHandle = 0;  // non-zero while a worker is registered
    std::uint32_t workerFlags = 0;
    std::int32_t argumentCount = 0;
    std::array<std::string, kArgumentSlotCount> argumentSlots;
    LoadPhase phase = LoadPhase::Ready;
    LoadResult result = LoadResult::NoError;
    std::string revision;
    std::int32_t bytesSent = 0;
    std::string currentFile;
    std::int32_t fileSize = 0;
    std::int32_t fileTotal = 0;
    int fullLoad = 0;  // the worker's alone
};

using WorkerBody = std::function<void()>;

// One load: its job record and lock, its worker and its port. Nothing is shared between two
// loads. The functions below act on the load bound to the calling thread (LoadScope), else on
// the program's own, which the window drives; a worker runs bound to its load.
class Load {
public:
    // The program's own load, on the program's own port.
    Load() : port_(ProgramPort()) {}
    // A load on a port with a device of its own.
    explicit Load(std::unique_ptr<platform::SerialDevice> device)
        : ownPort_(std::make_unique<SerialPort>(std::move(device))), port_(*ownPort_) {}
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    // The job lock and the record it guards, for ReadJob and WriteJob.
    std::mutex& jobLock() { return lock_; }
    LoadJob& jobRecord() { return record_; }
    SerialPort& port() { return port_; }

    // StartLoadWorker, RequestLoadStop, LoadStopCause and WaitForWorkerEnd for this load, from
    // any thread.
    void startWorker(WorkerBody body);
    void requestStop(std::string_view cause);
    std::string stopCause();
    void waitForWorkerEnd();

private:
    std::mutex lock_;
    LoadJob record_;
    std::unique_ptr<SerialPort> ownPort_;
    SerialPort& port_;
    std::uint64_t lastWorkerHandle_ = 0;
    // The stop of the worker started last, under the job lock: a stop may be asked from any
    // thread.
    std::stop_source workerStop_;
    // What asked the worker started last to stop, first come; under the job lock.
    std::string stopCause_;
    // Declared last, so that the worker ends before the rest goes.
    platform::WorkerThread workerThread_;
};

// The load the calling thread acts on.
Load& CurrentLoad();

// Binds a load and its port to the calling thread, for the life of the object; the load bound
// before comes back afterwards.
class LoadScope {
public:
    explicit LoadScope(Load& load);
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

private:
    Load* previous_;
    SerialPortScope port_;
};

namespace job_detail {
inline std::mutex& Lock() { return CurrentLoad().jobLock(); }
inline LoadJob& Record() { return CurrentLoad().jobRecord(); }
}  // namespace job_detail

// Reads one field under the job lock.
template <class Field>
Field ReadJob(Field LoadJob::*field) {
    std::lock_guard hold(job_detail::Lock());
    return job_detail::Record().*field;
}

// Writes one field under the job lock.
template <class Field, class Value>
void WriteJob(Field LoadJob::*field, Value&& value) {
    std::lock_guard hold(job_detail::Lock());
    job_detail::Record().*field = std::forward<Value>(value);
}

// Clears every field but workerFlags and fullLoad, then closes the port (index below 256).
void ResetJob(PortIndex port);

// Starts `body` on the worker thread and returns once it has called SignalWorkerStarted.
// While a worker is registered it starts nothing. When no thread can be created the result
// becomes Failed and no worker is registered.
void StartLoadWorker(WorkerBody body);

// The worker's first act: the signal StartLoadWorker waits for.
void SignalWorkerStarted();
// The worker's last act: unregisters it.
void EndLoadWorker();
// Asks the worker of the running load to end at its next step, with Aborted; `cause` says what
// asked ("SIGINT", "window", ...), the first request's is kept. Nothing happens when no worker
// runs, nor to the next one started. From any thread.
void RequestLoadStop(std::string_view cause);
// What asked the running load to stop; empty while nothing has.
std::string LoadStopCause();
// Waits until the worker thread has ended, then clears its registration. For the window's
// destruction, before the job lock may go away.
void WaitForWorkerEnd();

std::string ReadArgumentSlot(int index);
void SetArgumentSlot(int index, std::string_view text);
void SetLoadResult(LoadResult code);
void SetRevision(std::string_view text);

}  // namespace vantrel
