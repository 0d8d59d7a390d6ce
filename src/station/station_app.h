#pragma once

#include <ostream>

#include "platform/clock.h"

namespace vantrel::station {

// The program vantrel-station: one firmware set into the instruments on many ports at once.
// The loads' progress goes to `err` (a live table on a terminal, else a line per change) or
// into a window; the summary to `out`; the loads run on `clock`. 0 when every load completed,
// else 255.
int RunStation(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
               platform::Clock& clock);

}  // namespace vantrel::station
