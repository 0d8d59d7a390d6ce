/*
 * Runs one port's load on a worker and keeps a row that other threads can read meanwhile. start()
 * fills in the job before it launches the worker; the load then reports through the observer
 * methods, which update the row under lock_. row() hands out a copy taken under the same lock.
 * loadEnded() settles the outcome, and finish() waits for the worker before it resets the job.
 */
#include "station/station_load.h"

#include <cstdio>

#include "job/load_outcome.h"
#include "platform/exit_status.h"
#include "link/protocol.h"
#include "platform/stop_signals.h"
#include "sequence/load_sequence.h"

namespace vantrel::station {
namespace {

constexpr std::int32_t kFastFormArgumentCount = 4;
constexpr std::int32_t kPlainFormArgumentCount = 3;

// Phases other than erasing and writing show as Connecting; the final states come from loadEnded()
// alone.
RowState StateOf(LoadPhase phase) {
    switch (phase) {
        case LoadPhase::Erasing: return RowState::Erasing;
        case LoadPhase::Writing: return RowState::Writing;
        default: return RowState::Connecting;
    }
}

}  // namespace

std::string InstrumentName(std::uint8_t reply) {
    switch (reply) {
        case protocol::kReplyMaintenance:
        case protocol::kReplyMaintenanceAlternate: return "maintenance";
        case protocol::kReplyHardwareRev02: return "rev 02";
        case protocol::kReplyHardwareRev03: return "rev 03";
        default: break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "reply 0x%02X", reply);
    return text;
}

// The order of the members matters here: load_ is built last because it and its device take
// messageErrors_, and it is destroyed first. The line buffers go next, and may still hand a last
// unfinished line to row_ under lock_, which both outlive them.
StationLoad::StationLoad(const StationRequest& request, int comNumber, std::string device,
                         const DeviceMaker& makeDevice, platform::Clock& clock)
    : request_(request),
      messageLines_([this](std::string_view line) {
          std::lock_guard hold(lock_);
          row_.messages.emplace_back(line);
      }),
      messageErrors_(&messageLines_),
      recordLines_([this](std::string_view line) {
          std::lock_guard hold(lock_);
          // Several lines share one text: "a" and then "b" give "a; b".
          if (!row_.recordFailure.empty()) row_.recordFailure += "; ";
          row_.recordFailure += line;
      }),
      recordErrors_(&recordLines_),
      load_(makeDevice(messageErrors_), clock, messageErrors_) {
    load_.watch(*this);
    row_.comNumber = comNumber;
    row_.device = std::move(device);
    row_.fast = request.fast;
}

StationLoad::~StationLoad() {
    // Without this request, finish() would block until the load had run its full course.
    requestStop();
    finish();
}

void StationLoad::start(const WorkerBody& body) {
    {
        std::lock_guard hold(lock_);
        row_.state = RowState::Connecting;
        started_ = std::chrono::steady_clock::now();
    }
    // The job's parameters as the window writes them for a load from its command line.
    auto& job = load_.job();
    WriteJob(job, &LoadJob::phase, LoadPhase::Connecting);
    SetRevision(job, RevisionNamedBy(request_.firstArgument));
    if (request_.fast) {
        WriteJob(job, &LoadJob::argumentCount, kFastFormArgumentCount);
        SetArgumentSlot(job, 1, request_.firstArgument);
        // The row counts COM ports from 1 and the job from 0, so COM5 is passed as "4".
        SetArgumentSlot(job, 2, std::to_string(row_.comNumber - 1));
        SetArgumentSlot(job, 3, request_.keyword);
    } else {
        WriteJob(job, &LoadJob::argumentCount, kPlainFormArgumentCount);
        SetArgumentSlot(job, 1, std::to_string(row_.comNumber - 1));
        SetArgumentSlot(job, 2, request_.keyword);
    }
    load_.startWorker(body);
    // A worker that could not start leaves its result in the record and reports nothing.
    if (ReadJob(job, &LoadJob::workerHandle) == 0 && !ended()) {
        // Reports the end in the worker's place, so that ended() can become true. An outcome
        // already reported is kept. lock_ must not be held here, since loadEnded() takes it and
        // the mutex is not recursive.
        loadEnded(LoadPhase::Connecting, ReadJob(job, &LoadJob::result), {});
    }
}

// A station's loads are stopped by a signal to it, else by the closing of its window.
void StationLoad::requestStop() {
    load_.requestStop(platform::StopSignals::Received() ? platform::StopSignals::FirstName()
                                                        : "window");
}

void StationLoad::interrupt(const std::string& cause) {
    {
        std::lock_guard hold(lock_);
        // Stored before the stop is requested, so that loadEnded() finds the cause even when the
        // worker ends at once. A cause that comes after the end is dropped.
        if (!ended_) stopCause_ = cause;
    }
    requestStop();
}

bool StationLoad::ended() const {
    std::lock_guard hold(lock_);
    return ended_;
}

void StationLoad::finish() {
    load_.waitForWorkerEnd();
    load_.resetJob(static_cast<PortIndex>(row_.comNumber - 1));
}

StationRow StationLoad::row() const {
    std::lock_guard hold(lock_);
    return row_;
}

void StationLoad::portRefused(std::string_view reason) {
    std::lock_guard hold(lock_);
    row_.portReason = reason;
}

void StationLoad::handshakeReply(std::uint8_t reply) {
    std::lock_guard hold(lock_);
    row_.instrument = InstrumentName(reply);
}

void StationLoad::revisionResolved(std::string_view revision) {
    std::lock_guard hold(lock_);
    row_.revision = revision;
}

void StationLoad::imagesPlanned(std::span<const std::string> names) {
    std::lock_guard hold(lock_);
    row_.fileTotal = static_cast<int>(names.size());
}

void StationLoad::phaseChanged(LoadPhase phase) {
    std::lock_guard hold(lock_);
    row_.state = StateOf(phase);
}

void StationLoad::imageStarted(std::string_view name, std::string_view /*path*/,
                               std::int32_t /*fileBytes*/, std::int32_t sizeToSend) {
    // One lock covers the new size and the count's return to 0, so no reader sees the last file's
    // bytes against this file's size.
    std::lock_guard hold(lock_);
    ++row_.fileIndex;
    row_.fileName = name;
    row_.fileSize = sizeToSend;
    row_.bytesSent = 0;
}

void StationLoad::progress(std::int32_t bytesSent) {
    std::lock_guard hold(lock_);
    row_.bytesSent = bytesSent;
}

void StationLoad::loadEnded(LoadPhase phase, LoadResult result, std::string_view currentFile) {
    const auto outcome = DescribeOutcome(phase, result, currentFile);
    const int status = platform::ExitStatusSeenByParent(OutcomeExitStatus(phase, result));
    std::lock_guard hold(lock_);
    row_.outcome = outcome.text;
    row_.exitStatus = status;
    row_.state = status == 0 ? RowState::Completed : RowState::Failed;
    // A load that completes in spite of a stop request shows no cause.
    if (status != 0) row_.interrupted = stopCause_;
    row_.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // Set under the same lock as the outcome, status and duration, so whoever sees ended() return
    // true finds them in row().
    ended_ = true;
}

}  // namespace vantrel::station
