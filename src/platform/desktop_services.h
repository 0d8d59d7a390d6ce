#pragma once

#include <cstdint>
#include <string_view>

// Services of the desktop session that the application asks for at start-up. They exist on
// the target desktop; on Linux with Qt each has nothing to do, and stands here so that the
// start-up reads as the same steps in the same order.
namespace vantrel::platform {

// The class set of the common controls that includes the progress bar.
constexpr std::uint32_t kCommonControlsWin95Classes = 0xFF;
// Restart-manager support flag: restart only, no recovery.
constexpr std::uint32_t kRestartManagerRestartOnly = 1;

// Registers the window classes of the common controls. Qt has every control it needs.
void InitCommonControls(std::uint32_t classes);

// Registers the process for restart after an update or a crash. No session service on Linux
// restarts a desktop program, so there is nobody to register with.
void RegisterForRestart(std::uint32_t supportFlags);

// Lets dialogs host embedded controls of the platform's component model; there is none.
void EnableControlContainer();

// The platform's shell integration, alive from its creation to its destruction. Nothing of
// it is used by the program's dialogs.
class ShellManager {
public:
    ShellManager() = default;
};

// The registry key under which settings would be kept. The program keeps no settings.
void SetRegistryKey(std::string_view key);

}  // namespace vantrel::platform
