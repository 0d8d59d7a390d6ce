// The station's window on Win32.
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/win32/dialogs/station_window.h"
#include "res/resource.h"
#include "res/resources.h"
#include "station/station_window_choice.h"

namespace vantrel::station {

StationWindowRun ChooseStationWindow(const char* program, std::ostream& err) {
    const char* headless = std::getenv("VANTREL_HEADLESS");
    if (headless != nullptr && std::string_view(headless) == "1") return {};
    // The window is made now, before any load starts, so that where none can be made the loads
    // are shown on the console from their start.
    std::shared_ptr<platform::StationWindow> window;
    try {
        window = std::make_shared<platform::StationWindow>("Vantrel Station",
                                                           res::FindIcon(res::IDR_MAINFRAME));
    } catch (const std::system_error& error) {
        err << program << ": no window (" << error.what() << "); the loads are shown here\n";
        return {};
    }
    return [window](dialog::TableWindowModel& model) {
        window->Attach(model);
        window->Run();
    };
}

}  // namespace vantrel::station
