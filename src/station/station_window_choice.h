#pragma once

#include <functional>
#include <ostream>

#include "dialog/table_window.h"

namespace vantrel::station {

// Shows the station's loads in a window titled "Vantrel Station" until they have ended and the
// operator has closed it.
using StationWindowRun = std::function<void(dialog::TableWindowModel& model)>;

// The station's window, chosen before its loads start, as the program's toolkit offers one;
// none (the loads are shown on the terminal) with VANTREL_HEADLESS=1, or when no display can be
// opened (on Windows: no window made). A display named but not opened, or a window that could
// not be made, is said on `err` in one line that names `program`.
StationWindowRun ChooseStationWindow(const char* program, std::ostream& err);

}  // namespace vantrel::station
