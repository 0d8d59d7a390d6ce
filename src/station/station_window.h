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

}  // namespace vantrel::station
