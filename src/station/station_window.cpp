#include "station/station_window.h"

#include "station/station_view.h"

namespace vantrel::station {

std::vector<std::string> StationWindowHeaders() {
    return {"Port", "State", "Instrument", "File", "Progress", "Remaining", "Outcome"};
}

dialog::TableRow StationWindowRowOf(const StationRow& row) {
    const auto cells = CellsOf(row);
    dialog::TableRow line;
    const std::string percent = cells.bar.empty() ? "" : std::to_string(cells.percent) + "%";
    line.cells = {cells.port, cells.state,     cells.instrument, cells.file,
                  percent,    cells.remaining, cells.outcome};
    line.percent = cells.percent;
    // An interrupted load is no failure of its instrument.
    line.tone = row.state == RowState::Completed                           ? dialog::TableTone::Completed
                : row.state == RowState::Failed && row.interrupted.empty() ? dialog::TableTone::Failed
                                                                           : dialog::TableTone::Plain;
    return line;
}

}  // namespace vantrel::station
