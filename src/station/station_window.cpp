#include "station/station_window.h"

#include "station/station_view.h"

namespace vantrel::station {

std::vector<std::string> StationWindowHeaders() {
    return {"Port", "State", "Instrument", "File", "Progress", "Remaining", "Outcome"};
}

StationWindowRow StationWindowRowOf(const StationRow& row) {
    const auto cells = CellsOf(row);
    StationWindowRow line;
    const std::string percent = cells.bar.empty() ? "" : std::to_string(cells.percent) + "%";
    line.cells = {cells.port, cells.state,     cells.instrument, cells.file,
                  percent,    cells.remaining, cells.outcome};
    line.percent = cells.percent;
    // An interrupted load is no failure of its instrument.
    line.tone = row.state == RowState::Completed                           ? StationTone::Completed
                : row.state == RowState::Failed && row.interrupted.empty() ? StationTone::Failed
                                                                           : StationTone::Plain;
    return line;
}

}  // namespace vantrel::station
