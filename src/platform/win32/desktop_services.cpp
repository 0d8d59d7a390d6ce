#include "platform/desktop_services.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "platform/win32/system_library.h"

namespace vantrel::platform {

void InitCommonControls(std::uint32_t classes) {
    // comctl32 from System32, never a copy beside the program.
    static const auto initCommonControlsEx = [] {
        decltype(&InitCommonControlsEx) function = nullptr;
        SystemLibrary(L"comctl32.dll").Find(function, "InitCommonControlsEx");
        return function;
    }();
    if (initCommonControlsEx == nullptr) return;
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = classes;
    initCommonControlsEx(&controls);
}

void RegisterForRestart(std::uint32_t supportFlags) {
    if ((supportFlags & kRestartManagerRestartOnly) == 0) return;
    // Restarted without arguments: a load that the command line started is not run again
    // unasked. No flag excludes a cause (crash, hang, update, reboot).
    RegisterApplicationRestart(nullptr, 0);
}

// The dialog templates hold no embedded component of the component model, so nothing is
// initialised for one.
void EnableControlContainer() {}

// Only the framework's own setting functions write under the key, and the program has none:
// nothing is opened or created.
void SetRegistryKey(std::string_view) {}

}  // namespace vantrel::platform
