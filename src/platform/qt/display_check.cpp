/*
 * Decides at start-up whether the program gets a window and on which display server. ChooseDisplay
 * holds the rules and reaches the system only through the probe it is given; SystemDisplayProbe
 * supplies real environment lookups and connection attempts. Candidates are tried in order of
 * preference, and those that open are joined with ';' for the toolkit. Failures are collected for
 * the notice, which is used only when nothing opened.
 */
#include "platform/qt/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace vantrel::platform {
namespace {

constexpr std::string_view kX11 = "xcb";
constexpr std::string_view kWayland = "wayland";

// Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// "xcb:option=value" names the platform "xcb".
std::string_view PlatformName(std::string_view entry) { return entry.substr(0, entry.find(':')); }

bool OpensX11(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // object is released in both cases.
    bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

bool ToolkitHasWayland() {
    QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

// The Wayland protocol has no handshake of its own: a display opens when its socket accepts.
bool OpensWayland(const std::string& display) {
    std::string path = display;
    // A relative name such as "wayland-0" is looked up in XDG_RUNTIME_DIR; an absolute path is
    // used as it is. The name must not be empty, which ChooseDisplay sees to.
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') return false;
        path = std::string(runtime) + "/" + display;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so one that exactly fills sun_path is refused
    // too.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool opened = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return opened && ToolkitHasWayland();
}

}  // namespace

DisplayChoice ChooseDisplay(const DisplayProbe& probe, std::string_view program) {
    DisplayChoice choice;
    if (probe.environment("VANTREL_HEADLESS") == "1") {
        choice.headless = true;
        return choice;
    }
    std::vector<std::string> candidates;
    std::string requested = probe.environment("QT_QPA_PLATFORM");
    if (!requested.empty()) {
        candidates = Split(requested, ';');
        for (const auto& entry : candidates) {
            auto name = PlatformName(entry);
            // One entry of another platform is enough to leave the whole list to the toolkit:
            // headless stays false and toolkitPlatform empty.
            if (name != kX11 && name != kWayland) return choice;
        }
    } else if (probe.environment("XDG_SESSION_TYPE") == kWayland) {
        candidates = {std::string(kWayland), std::string(kX11)};
    } else {
        candidates = {std::string(kX11), std::string(kWayland)};
    }

    const std::string x11 = probe.environment("DISPLAY");
    const std::string wayland = probe.environment("WAYLAND_DISPLAY");
    std::string unopened;
    for (const auto& entry : candidates) {
        bool isX11 = PlatformName(entry) == kX11;
        const std::string& display = isX11 ? x11 : wayland;
        // A display that is not named is neither tried nor reported.
        if (display.empty()) continue;
        if (isX11 ? probe.opensX11(display) : probe.opensWayland(display)) {
            if (!choice.toolkitPlatform.empty()) choice.toolkitPlatform += ';';
            // The entry goes in whole, so options after the ':' reach the toolkit.
            choice.toolkitPlatform += entry;
        } else {
            if (!unopened.empty()) unopened += ", ";
            unopened += (isX11 ? "DISPLAY=" : "WAYLAND_DISPLAY=") + display;
        }
    }
    if (!choice.toolkitPlatform.empty()) return choice;

    choice.headless = true;
    if (!unopened.empty()) {
        choice.notice =
            std::string(program) + ": cannot open the display (" + unopened + "); running without a window";
    }
    return choice;
}

DisplayProbe SystemDisplayProbe() {
    return {[](const char* name) {
                // getenv gives null for an unset variable, from which a std::string must not be
                // built.
                const char* value = std::getenv(name);
                return std::string(value != nullptr ? value : "");
            },
            OpensX11, OpensWayland};
}

}  // namespace vantrel::platform
