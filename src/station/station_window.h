#pragma once

#include <string>
#include <vector>

#include "dialog/table_window.h"
#include "station/station_row.h"

// What the station's window shows of the station: a row per port, drawn by a table window
// (dialog/table_window.h) that knows nothing of loads.
namespace vantrel::station {

// The window's columns, which of them is drawn as a bar, and a port's row in them: the
// terminal table's cells, the progress as a percentage on the bar, the outcome coloured.
std::vector<std::string> StationWindowHeaders();
constexpr int kStationWindowProgressColumn = 4;
dialog::TableRow StationWindowRowOf(const StationRow& row);

// What a station's loads may come to name, beside their ports.
struct StationWindowNames {
    std::vector<std::string> instruments;  // every answer of the handshake a row may show
    std::vector<std::string> files;        // every image a load may send, its loader's too
    int fileTotal = 1;                     // the most images of one load
};

// For each of the window's columns, every text it may show for the ports of `rows`: every
// state, outcome and percentage, each instrument with each revision, each file with the
// counter at its highest, the longest time left that a file takes.
std::vector<std::vector<std::string>> StationWindowColumnTexts(const std::vector<StationRow>& rows,
                                                               const StationWindowNames& names);

// The question put to the operator who closes the window while loads run ("Stop 3 loads in
// progress?"); empty when none runs.
std::string StationStopQuestion(const std::vector<StationRow>& rows);

}  // namespace vantrel::station
