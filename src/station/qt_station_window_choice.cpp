// The station's window on Qt widgets, where a display opens.
#include "platform/qt/display_check.h"
#include "platform/qt/station_window.h"
#include "res/resource.h"
#include "res/resources.h"
#include "station/station_window_choice.h"

namespace vantrel::station {

// An empty result means that no window can open, and a notice is printed in either case. The
// returned function keeps `program` as a bare pointer, so that text must outlive it; `display`
// itself ends with this call.
StationWindowRun ChooseStationWindow(const char* program, std::ostream& err) {
    const auto display = platform::ChooseDisplay(platform::SystemDisplayProbe(), program);
    if (!display.notice.empty()) err << display.notice << '\n';
    if (display.headless) return {};
    return [program, toolkitPlatform = display.toolkitPlatform](dialog::TableWindowModel& model) {
        platform::RunStationWindow(program, toolkitPlatform, "Vantrel Station",
                                   res::FindIcon(res::IDR_MAINFRAME), model);
    };
}

}  // namespace vantrel::station
