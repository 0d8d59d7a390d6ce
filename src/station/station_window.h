#pragma once

#include <string>
#include <vector>

#include "station/station_row.h"

// The station's window without its toolkit: a table with a row per port and a status line
// below, drawn from a model that the station fills. The widgets know nothing of loads.
namespace vantrel::station {

// How a row's outcome (last) cell is coloured.
enum class StationTone { Plain, Completed, Failed };

struct StationWindowRow {
    std::vector<std::string> cells;  // one per header; the progress column's cell is drawn as a bar
    int percent = 0;                 // the progress column's value, 0..100
    StationTone tone = StationTone::Plain;  // colours the outcome (last) cell
};

class StationWindowModel {
public:
    virtual ~StationWindowModel() = default;
    // Read once, when the window is built.
    virtual std::vector<std::string> headers() = 0;
    virtual int progressColumn() = 0;
    // Called on the window's thread every 200 ms: the rows now, the status line, whether every
    // load has ended.
    virtual std::vector<StationWindowRow> rows() = 0;
    virtual std::string status() = 0;
    virtual bool finished() = 0;
    // The operator closed the window while loads run, or the process was asked to end (SIGINT,
    // SIGTERM, SIGHUP): they are asked to stop. Called once.
    virtual void stop() = 0;
};

// The window's columns, which of them is drawn as a bar, and a port's row in them: the
// terminal table's cells, the progress as a percentage on the bar, the outcome coloured.
std::vector<std::string> StationWindowHeaders();
constexpr int kStationWindowProgressColumn = 4;
StationWindowRow StationWindowRowOf(const StationRow& row);

}  // namespace vantrel::station
