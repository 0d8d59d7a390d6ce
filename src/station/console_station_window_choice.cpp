// The station of a build without a window of its own: its loads are shown on the console.
#include "station/station_window_choice.h"

namespace vantrel::station {

StationWindowRun ChooseStationWindow(const char*, std::ostream&) { return {}; }

}  // namespace vantrel::station
