// The station's window on Win32.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/win32/dialogs/dialog_platform.h"
#include "platform/win32/dialogs/station_window.h"
#include "res/resource.h"
#include "res/resources.h"
#include "station/station_window_choice.h"

namespace vantrel::station {

StationWindowRun ChooseStationWindow(const char* program, std::ostream& err) {
    const char* headless = std::getenv("VANTREL_HEADLESS");
    if (headless != nullptr && std::string_view(headless) == "1") return {};
    // The window is made now, before any load starts, so that where none can be shown the loads
    // are shown on the console from their start, and the program says why.
    std::string problem = "this session has no visible desktop (a service's?)";
    if (platform::HasVisibleDesktop()) {
        try {
            auto window = std::make_shared<platform::StationWindow>(
                "Vantrel Station", res::FindIcon(res::IDR_MAINFRAME));
            return [window](dialog::TableWindowModel& model) {
                window->Attach(model);
                window->Run();
            };
        } catch (const std::system_error& error) {
            problem = std::string("no window can be made here: ") + error.what();
        }
    }
    err << program << ": " << problem
        << "; showing the loads on the console, as with VANTREL_HEADLESS=1\n";
    return {};
}

}  // namespace vantrel::station
