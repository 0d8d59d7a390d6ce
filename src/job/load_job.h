#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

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

// The fields that a load's worker and whoever watches the load share.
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
    // Why the load failed, in one line of the program's own words, where it knows more than the
    // result says (the file it did not find, why the port did not open, the instrument's
    // reply); written before the result, empty otherwise.
    std::string failureDetail;
    int fullLoad = 0;  // the worker's alone
};

// One load's job record: its fields and the lock that guards them. Read and write it only
// through the functions below: each takes the lock for one field.
struct JobRecord {
    std::mutex lock;
    LoadJob fields;
    // What asked the running worker to stop, first come; empty while nothing has.
    std::string stopCause;
};

// Reads one field under the job lock.
template <class Field>
Field ReadJob(JobRecord& job, Field LoadJob::*field) {
    std::lock_guard hold(job.lock);
    return job.fields.*field;
}

// Writes one field under the job lock.
template <class Field, class Value>
void WriteJob(JobRecord& job, Field LoadJob::*field, Value&& value) {
    std::lock_guard hold(job.lock);
    job.fields.*field = std::forward<Value>(value);
}

// Clears every field but workerFlags and fullLoad.
void ResetJobFields(JobRecord& job);

// The worker's first act: the signal that the start of a worker waits for.
void SignalWorkerStarted(JobRecord& job);
// The worker's last act: unregisters it.
void EndLoadWorker(JobRecord& job);
// What asked the running load to stop; empty while nothing has.
std::string LoadStopCause(JobRecord& job);

std::string ReadArgumentSlot(JobRecord& job, int index);
void SetArgumentSlot(JobRecord& job, int index, std::string_view text);
void SetLoadResult(JobRecord& job, LoadResult code);
void SetRevision(JobRecord& job, std::string_view text);

}  // namespace vantrel
