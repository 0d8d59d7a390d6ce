#pragma once

#include <cstdint>
#include <string_view>

// Services of the desktop session that the application asks for at start-up, in the same
// steps and order on every system. On Windows the common controls and the restart are the
// system's own; on Linux with Qt each step has nothing to do.
namespace vantrel::platform {

// The class set of the common controls that includes the progress bar.
constexpr std::uint32_t kCommonControlsWin95Classes = 0xFF;
// Restart-manager support flag: restart only, no recovery.
constexpr std::uint32_t kRestartManagerRestartOnly = 1;

// Registers the window classes of the common controls (Windows); Qt has every control it
// needs.
void InitCommonControls(std::uint32_t classes);

// Registers the process with the restart manager (Windows), to be started again, without
// arguments, after an update or a crash. No session service on Linux restarts a desktop
// program, so there is nobody to register with.
void RegisterForRestart(std::uint32_t supportFlags);

// Lets dialogs host embedded controls of a component model; no dialog holds one, so on either
// system there is nothing to do.
void EnableControlContainer();

// The desktop shell's integration, alive from its creation to its destruction. Nothing of it
// is used by the program's dialogs, so it holds nothing.
class ShellManager {
public:
    ShellManager() = default;
};

// The registry key under which settings would be kept. The program keeps no settings, so
// nothing is written, on Windows either.
void SetRegistryKey(std::string_view key);

}  // namespace vantrel::platform
