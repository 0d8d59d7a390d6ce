/*
 * Gives a load's worker and its watchers access to the job record they share. Each function holds
 * the record's lock for its own call only, so a returned text is a copy, and two calls in a row
 * may see two different moments of the load.
 */
#include "job/load_job.h"

namespace vantrel {

// One hold covers all the fields, so no reader finds half of them reset. WriteJob can't be used in
// here: it would lock the same mutex again. The record's stopCause is left as it is.
void ResetJobFields(JobRecord& job) {
    std::lock_guard hold(job.lock);
    auto& fields = job.fields;
    fields.workerHandle = 0;
    fields.argumentCount = 0;
    for (auto& slot : fields.argumentSlots) slot.clear();
    fields.phase = LoadPhase::Ready;
    fields.result = LoadResult::NoError;
    fields.revision.clear();
    fields.bytesSent = 0;
    fields.currentFile.clear();
    fields.fileSize = 0;
    fields.fileTotal = 0;
    fields.failureDetail.clear();
}

void SignalWorkerStarted(JobRecord& job) {
    std::lock_guard hold(job.lock);
    job.fields.workerFlags |= kWorkerStartedBit;
}

void EndLoadWorker(JobRecord& job) {
    std::lock_guard hold(job.lock);
    job.fields.workerHandle = 0;
}

std::string LoadStopCause(JobRecord& job) {
    std::lock_guard hold(job.lock);
    return job.stopCause;
}

// at() throws for an index outside 0 to 10; a negative one becomes a huge size_t and throws as
// well.
std::string ReadArgumentSlot(JobRecord& job, int index) {
    std::lock_guard hold(job.lock);
    return job.fields.argumentSlots.at(static_cast<std::size_t>(index));
}

void SetArgumentSlot(JobRecord& job, int index, std::string_view text) {
    std::lock_guard hold(job.lock);
    job.fields.argumentSlots.at(static_cast<std::size_t>(index)).assign(text);
}

void SetLoadResult(JobRecord& job, LoadResult code) { WriteJob(job, &LoadJob::result, code); }

void SetRevision(JobRecord& job, std::string_view text) {
    WriteJob(job, &LoadJob::revision, std::string(text));
}

}  // namespace vantrel
