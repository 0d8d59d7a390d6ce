#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>

#include "link/load_context.h"
#include "record/load_record.h"
#include "record/transcript.h"

namespace vantrel::record {

// loads.jsonl becomes loads.jsonl.1 once it reaches this size.
constexpr std::uintmax_t kRotateBytes = 10 * 1024 * 1024;
// The transcripts of this many failed loads are kept, the newest.
constexpr std::size_t kTranscriptsKept = 50;

std::filesystem::path RecordsFile(const std::filesystem::path& stateDirectory);
std::filesystem::path TranscriptDirectory(const std::filesystem::path& stateDirectory);

// Writes what a load has left in the state directory: the transcript of a load that did not
// complete, then its line in loads.jsonl. A transcript that cannot be written is one line on
// `err` ("load transcript not written"), and the record that cannot be one more ("load record
// not written").
void WriteRecord(const LoadRecord& record, const Transcript& transcript,
                 const std::filesystem::path& stateDirectory, std::ostream& err);

// The body of the load worker with records: the load as LoadWorkerMain makes it, observed
// beside the load's own observer, and once it has ended its record written into the user's
// state directory; a record that cannot be written is one line on `err`.
void RecordedLoadWorkerMain(LoadContext& load, std::ostream& err);

}  // namespace vantrel::record
