#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantrel::platform {

// What the start of the program finds about displays, as functions so that the rules can be
// tried without one.
struct DisplayProbe {
    // The value of an environment variable; empty when it is unset or empty.
    std::function<std::string(const char* name)> environment;
    // Whether the X display named connects (and authenticates).
    std::function<bool(const std::string& display)> opensX11;
    // Whether the Wayland display named connects and the toolkit has a platform for it.
    std::function<bool(const std::string& display)> opensWayland;
};

struct DisplayChoice {
    bool headless = false;
    // For the toolkit: the platforms to try, in order, as its platform option takes them;
    // empty when the toolkit's own platform setting stands.
    std::string toolkitPlatform;
    // One line for standard error when a display was named but none could be opened.
    std::string notice;
};

// Headless with VANTREL_HEADLESS=1, or when no display can be opened; the toolkit otherwise.
// A QT_QPA_PLATFORM that names a platform needing no display server (offscreen, minimal, ...)
// is the toolkit's business. Otherwise the X11 and Wayland displays named by DISPLAY and
// WAYLAND_DISPLAY (or those that QT_QPA_PLATFORM lists) are tried, and the toolkit is given
// those that opened, so that it never starts on one that does not.
// The notice names `program`.
DisplayChoice ChooseDisplay(const DisplayProbe& probe, std::string_view program = "vantrel-bootloader");

// The probe of this process: its environment and real connections.
DisplayProbe SystemDisplayProbe();

}  // namespace vantrel::platform
