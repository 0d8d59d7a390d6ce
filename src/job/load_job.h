#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "link/serial_port.h"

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

// The one record that the window and the load worker share. Read and write it only through
// the functions below: each takes the job lock for one field.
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

namespace job_detail {
std::mutex& Lock();
LoadJob& Record();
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
using WorkerBody = void (*)();
void StartLoadWorker(WorkerBody body);

// The worker's first act: the signal StartLoadWorker waits for.
void SignalWorkerStarted();
// The worker's last act: unregisters it.
void EndLoadWorker();
// Asks the worker of the running load to end at its next step, with Aborted. Nothing happens
// when no worker runs, nor to the next one started. From any thread.
void RequestLoadStop();
// Waits until the worker thread has ended, then clears its registration. For the window's
// destruction, before the job lock may go away.
void WaitForWorkerEnd();

std::string ReadArgumentSlot(int index);
void SetArgumentSlot(int index, std::string_view text);
void SetLoadResult(LoadResult code);
void SetRevision(std::string_view text);

}  // namespace vantrel
