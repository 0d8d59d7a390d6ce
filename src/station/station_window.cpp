/*
 * Turns station rows into what a table window shows, using the cells CellsOf makes for the
 * terminal table, so that both displays word a row alike. StationWindowRowOf converts one row.
 * StationWindowColumnTexts gathers the texts each column may hold by building sample rows and
 * passing them through that same conversion, so a change to a cell's wording reaches both. Nothing
 * here keeps state between calls.
 */
#include "station/station_window.h"

#include <algorithm>
#include <cstdint>

#include "job/load_outcome.h"
#include "job/remaining_time.h"
#include "station/station_view.h"

namespace vantrel::station {
namespace {

constexpr std::int32_t kLongestFile = 99 * 60 * kNormalBytesPerSecond;

}  // namespace

// The order must match the cells in StationWindowRowOf, with "Progress" at
// kStationWindowProgressColumn; StationWindowColumnTexts takes its number of columns from here.
std::vector<std::string> StationWindowHeaders() {
    return {"Port", "State", "Instrument", "File", "Progress", "Remaining", "Outcome"};
}

dialog::TableRow StationWindowRowOf(const StationRow& row) {
    const auto cells = CellsOf(row);
    dialog::TableRow line;
    // The number alone cannot tell "no file yet" from 0%, as it is 0 in both cases; the empty bar
    // marks the first, and the cell then stays blank.
    const std::string percent = cells.bar.empty() ? "" : std::to_string(cells.percent) + "%";
    line.cells = {cells.port, cells.state,     cells.instrument, cells.file,
                  percent,    cells.remaining, cells.outcome};
    line.percent = cells.percent;
    // An interrupted load is no failure of its instrument.
    line.tone = row.state == RowState::Completed ? dialog::TableTone::Completed
                : row.state == RowState::Failed && row.interrupted.empty()
                    ? dialog::TableTone::Failed
                    : dialog::TableTone::Plain;
    return line;
}

std::vector<std::vector<std::string>> StationWindowColumnTexts(const std::vector<StationRow>& rows,
                                                               const StationWindowNames& names) {
    // Each text as the row's cell shows it: from a row that holds it.
    std::vector<StationRow> samples;
    for (const auto& row : rows) samples.push_back(row);
    for (auto state : {RowState::Waiting, RowState::Connecting, RowState::Erasing,
                       RowState::Writing, RowState::Completed, RowState::Failed}) {
        StationRow row;
        row.state = state;
        samples.push_back(row);
    }
    StationRow interrupted;
    // CellsOf says "Interrupted" only for a row that has not completed and names a cause; which
    // cause makes no difference to the cell.
    interrupted.state = RowState::Failed;
    interrupted.interrupted = "window";
    samples.push_back(interrupted);
    for (const auto& instrument : names.instruments) {
        for (const char* revision : {"", "Revision02", "Revision03"}) {
            StationRow row;
            row.instrument = instrument;
            row.revision = revision;
            samples.push_back(row);
        }
    }
    // A file of 99 minutes at the slower rate, just begun (the longest time left of two digits)
    // and sent whole (the highest percentage).
    for (const std::int32_t sent : {1, kLongestFile}) {
        StationRow row;
        // CellsOf gives a remaining time only while erasing or writing with at least one byte
        // sent, hence this state and a start at 1 byte, which still rounds down to 0%.
        row.state = RowState::Writing;
        row.fileIndex = row.fileTotal = 1;
        row.fileSize = kLongestFile;
        row.bytesSent = sent;
        samples.push_back(row);
    }
    const std::string noFile;
    std::vector<const std::string*> files{&noFile};
    for (const auto& file : names.files) files.push_back(&file);
    for (const std::string* file : files) {
        StationRow row;
        // At least 1, because CellsOf leaves the file cell empty at index 0. With a total of 5 the
        // cell reads "5 / 5 NAME".
        row.fileIndex = row.fileTotal = std::max(names.fileTotal, 1);
        row.fileName = *file;
        samples.push_back(row);
        for (auto phase : {LoadPhase::Connecting, LoadPhase::Erasing, LoadPhase::Writing,
                           LoadPhase::Completed}) {
            for (auto result : {LoadResult::NoError, LoadResult::Aborted, LoadResult::TimedOut,
                                LoadResult::ChecksumFailed, LoadResult::FileMissing,
                                LoadResult::MaintenanceState, LoadResult::Failed}) {
                // The row is reused with each outcome in turn; its state can stay Waiting, since
                // CellsOf fills the outcome cell whatever the state.
                row.outcome = DescribeOutcome(phase, result, *file).text;
                samples.push_back(row);
            }
        }
    }

    std::vector<std::vector<std::string>> texts(StationWindowHeaders().size());
    for (const auto& sample : samples) {
        const auto line = StationWindowRowOf(sample);
        for (std::size_t c = 0; c < texts.size() && c < line.cells.size(); ++c) {
            if (!line.cells[c].empty()) texts[c].push_back(line.cells[c]);
        }
    }
    for (auto& column : texts) {
        // Sorting brings equal texts together, which std::unique needs to drop every duplicate.
        std::sort(column.begin(), column.end());
        column.erase(std::unique(column.begin(), column.end()), column.end());
    }
    return texts;
}

std::string StationStopQuestion(const std::vector<StationRow>& rows) {
    // Waiting ports count as running too: one waiting, one writing and one failed give "Stop 2
    // loads in progress?".
    const auto running = std::count_if(rows.begin(), rows.end(), [](const StationRow& row) {
        return row.state != RowState::Completed && row.state != RowState::Failed;
    });
    if (running == 0) return {};
    return "Stop " + std::to_string(running) + (running == 1 ? " load" : " loads") +
           " in progress?";
}

}  // namespace vantrel::station
