/*
 * Feeds ChooseDisplay a made-up environment and a made-up set of displays that open, then checks
 * whether it chose to run headless, which toolkit platforms it named and what notice it gave. The
 * probe's functions read only the current row, so no real display or variable is touched.
 */
#include "platform/qt/display_check.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace vantrel::platform {
namespace {

// An environment and the displays that open, in; headless or the toolkit's platforms, and the
// line for standard error, out.
struct DisplayCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::set<std::string> opening;
    bool headless;
    // Empty in the headless rows, and also in the offscreen row, where the toolkit does run.
    std::string toolkitPlatform;
    // Holds only the part in parentheses; the test adds the fixed words around it. An empty string
    // means that no notice at all is expected.
    std::string notice;
};

void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

class ChooseDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(ChooseDisplayTest, StartsTheToolkitOnlyOnADisplayThatOpens) {
    const auto& param = GetParam();
    auto opens = [&](const std::string& display) { return param.opening.count(display) != 0; };
    // A variable the row does not set reads as an empty string. Both kinds of display are looked
    // up in the same set, which works because the rows give X11 and Wayland displays different
    // names.
    DisplayProbe probe{[&](const char* name) {
                           auto found = param.environment.find(name);
                           return found == param.environment.end() ? std::string() : found->second;
                       },
                       opens, opens};

    DisplayChoice choice = ChooseDisplay(probe);

    EXPECT_EQ(choice.headless, param.headless);
    EXPECT_EQ(choice.toolkitPlatform, param.toolkitPlatform);
    EXPECT_EQ(choice.notice, param.notice.empty()
                                 ? ""
                                 : "vantrel-bootloader: cannot open the display (" + param.notice +
                                       "); running without a window");
}

// The session type alone turns "xcb;wayland" into "wayland;xcb" when both displays open. In the
// last row wayland-0 would open, but the request for xcb rules it out: the result is headless, and
// the notice names DISPLAY alone.
INSTANTIATE_TEST_SUITE_P(
    Environments, ChooseDisplayTest,
    ::testing::Values(
        DisplayCase{"NoDisplay", {}, {}, true, "", ""},
        DisplayCase{"HeadlessAskedForWithAWorkingDisplay",
                    {{"VANTREL_HEADLESS", "1"}, {"DISPLAY", ":0"}}, {":0"}, true, "", ""},
        DisplayCase{"X11DisplayOpens", {{"DISPLAY", ":0"}}, {":0"}, false, "xcb", ""},
        DisplayCase{"X11DisplayDoesNotOpen", {{"DISPLAY", ":99"}}, {}, true, "", "DISPLAY=:99"},
        DisplayCase{"OnlyTheWaylandDisplayOpens",
                    {{"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {"wayland-0"}, false,
                    "wayland", ""},
        DisplayCase{"NeitherOpens", {{"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", "wayland-9"}}, {}, true,
                    "", "DISPLAY=:99, WAYLAND_DISPLAY=wayland-9"},
        DisplayCase{"BothOpenX11First",
                    {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {":0", "wayland-0"},
                    false, "xcb;wayland", ""},
        DisplayCase{"BothOpenInAWaylandSessionWaylandFirst",
                    {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
                    {":0", "wayland-0"}, false, "wayland;xcb", ""},
        // A platform without a display server is Qt's business, whatever DISPLAY holds.
        DisplayCase{"OffscreenAskedOfQt", {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":99"}},
                    {}, false, "", ""},
        DisplayCase{"QtAskedForX11WithOptions", {{"QT_QPA_PLATFORM", "xcb:nograb"}, {"DISPLAY", ":0"}},
                    {":0"}, false, "xcb:nograb", ""},
        DisplayCase{"QtAskedForX11ThatDoesNotOpen",
                    {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", "wayland-0"}},
                    {"wayland-0"}, true, "", "DISPLAY=:99"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::platform
