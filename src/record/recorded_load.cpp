#include "record/recorded_load.h"

#include <iostream>
#include <optional>
#include <string>

#include "platform/state_files.h"
#include "sequence/load_sequence.h"

namespace vantrel::record {
namespace fs = std::filesystem;

namespace {

// "2026-12-16T07:48:16.123Z" as a file name that sorts by time: "20261216T074816.123Z".
std::string CompactTime(const std::string& timestamp) {
    std::string compact;
    for (char c : timestamp) {
        if (c != '-' && c != ':') compact += c;
    }
    return compact;
}

}  // namespace

fs::path RecordsFile(const fs::path& stateDirectory) { return stateDirectory / "loads.jsonl"; }

fs::path TranscriptDirectory(const fs::path& stateDirectory) {
    return stateDirectory / "transcripts";
}

void WriteRecord(const LoadRecord& record, const Transcript& transcript,
                 const fs::path& stateDirectory, std::ostream& err) {
    std::optional<std::string> failure;
    std::string transcriptPath;
    if (!record.completed()) {
        const fs::path directory = TranscriptDirectory(stateDirectory);
        const fs::path file = directory / (CompactTime(record.started()) + "-COM" +
                                           std::to_string(record.comNumber()) + ".txt");
        failure = platform::WriteNewFile(file, transcript.text());
        if (!failure) {
            transcriptPath = file.string();
            platform::KeepLastFiles(directory, kTranscriptsKept);
        }
    }
    const auto device = platform::DescribeComPort(static_cast<unsigned>(record.comNumber()));
    auto appended = platform::AppendLine(RecordsFile(stateDirectory),
                                         record.jsonLine(device, transcriptPath), kRotateBytes);
    if (!failure) failure = appended;
    if (failure) {
        // One write, so that the line does not mix with the window's own output.
        err << ("vantrel-bootloader: load record not written: " + *failure + "\n") << std::flush;
    }
}

void RecordedLoadWorkerMain(std::ostream& err) {
    LoadRecord record;
    Transcript transcript;
    LoadObserverFanOut observers;
    // Whoever watches the load already goes on seeing it.
    observers.add(CurrentLoadObserver());
    observers.add(record);
    observers.add(transcript);
    {
        LoadObserverScope scope(observers);
        LoadWorkerMain();
    }
    if (auto state = platform::StateDirectory()) {
        WriteRecord(record, transcript, *state, err);
    } else {
        err << "vantrel-bootloader: load record not written: no home directory; set XDG_STATE_HOME\n";
    }
}

}  // namespace vantrel::record
