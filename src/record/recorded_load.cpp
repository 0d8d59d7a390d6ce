#include "record/recorded_load.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/state_files.h"
#include "sequence/load_sequence.h"

namespace vantrel::record {
namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordsName = "loads.jsonl";
constexpr const char* kTranscriptsName = "transcripts";

// "2026-12-16T07:48:16.123Z" as a file name that sorts by time: "20261216T074816.123Z".
std::string CompactTime(const std::string& timestamp) {
    std::string compact;
    for (char c : timestamp) {
        if (c != '-' && c != ':') compact += c;
    }
    return compact;
}

// Whether `name` is one that a transcript is given: its load's start, compact, then its port,
// "20261216T074816.123Z-COM3.txt". The time has a fixed width, so such names sort by it.
bool IsTranscriptName(std::string_view name) {
    constexpr std::string_view kStart = "00000000T000000.000Z-COM";  // 0: any digit
    constexpr std::string_view kEnd = ".txt";
    auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (name.size() <= kStart.size() + kEnd.size() || !name.ends_with(kEnd)) return false;
    for (std::size_t i = 0; i < kStart.size(); ++i) {
        if (kStart[i] == '0' ? !digits(name.substr(i, 1)) : name[i] != kStart[i]) return false;
    }
    const auto port = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    return port.size() <= 3 && digits(port);
}

// Removes the oldest transcripts by the time their names give until kTranscriptsKept are left.
// The one just written stays whatever its time (a clock set back names it before the others),
// and nothing else in the directory is touched.
void PruneTranscripts(const platform::PrivateDirectory& directory, const std::string& written) {
    std::vector<std::string> names = directory.regularFiles();
    std::erase_if(names, [](const std::string& name) { return !IsTranscriptName(name); });
    if (names.size() <= kTranscriptsKept) return;
    std::sort(names.begin(), names.end());
    std::size_t excess = names.size() - kTranscriptsKept;
    for (const auto& name : names) {
        if (excess == 0) break;
        if (name == written) continue;
        directory.remove(name);
        --excess;
    }
}

}  // namespace

fs::path RecordsFile(const fs::path& stateDirectory) { return stateDirectory / kRecordsName; }

fs::path TranscriptDirectory(const fs::path& stateDirectory) {
    return stateDirectory / kTranscriptsName;
}

void WriteRecord(const LoadRecord& record, const Transcript& transcript,
                 const fs::path& stateDirectory, std::ostream& err) {
    std::optional<std::string> transcriptFailure;
    std::string transcriptPath;
    const platform::PrivateDirectory state(stateDirectory, true);
    // Locked until the record is appended: no other load's pruning removes the transcript
    // before the record names it.
    std::optional<platform::PrivateDirectory> transcripts;
    if (state.isOpen() && !record.completed()) {
        const auto& directory = transcripts.emplace(state.subdirectory(kTranscriptsName, true));
        const std::string name =
            CompactTime(record.started()) + "-COM" + std::to_string(record.comNumber()) + ".txt";
        transcriptFailure = directory.isOpen() ? directory.lock() : directory.failure();
        if (!transcriptFailure) transcriptFailure = directory.writeNewFile(name, transcript.text());
        if (!transcriptFailure) {
            transcriptPath = (directory.path() / name).string();
            PruneTranscripts(directory, name);
        }
    }
    const auto recordFailure =
        state.isOpen()
            ? state.appendLine(kRecordsName, record.jsonLine(transcriptPath), kRotateBytes)
            : state.failure();
    // Each failure is said for what it cost: a record written without its transcript is not
    // a record not written. One write, so that the lines do not mix with the window's output.
    std::string lines;
    if (transcriptFailure) {
        lines += "vantrel-bootloader: load transcript not written: " + *transcriptFailure + "\n";
    }
    if (recordFailure) {
        lines += "vantrel-bootloader: load record not written: " + *recordFailure + "\n";
    }
    if (!lines.empty()) err << lines << std::flush;
}

void RecordedLoadWorkerMain(LoadContext& load, std::ostream& err) {
    LoadRecord record;
    Transcript transcript;
    LoadObserverFanOut observers;
    // Whoever watches the load goes on seeing it.
    observers.add(load.observer);
    observers.add(record);
    observers.add(transcript);
    LoadContext recorded{load.port, load.job, load.clock, observers, load.stop, load.err};
    LoadWorkerMain(recorded);
    if (auto state = platform::StateDirectory()) {
        WriteRecord(record, transcript, *state, err);
    } else {
        err << "vantrel-bootloader: load record not written: no home directory; set "
               "XDG_STATE_HOME\n";
    }
}

}  // namespace vantrel::record
