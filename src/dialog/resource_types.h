#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Resources as data: dialog templates, menus and icons, described the way the dialog
// framework builds windows from them. Positions and sizes are in dialog units.
namespace vantrel::dialog {

// Bitmap: a static control showing a bitmap resource at the bitmap's own size.
enum class ControlKind { StaticText, DropDownList, PushButton, ProgressBar, Bitmap };
enum class TextAlign { Left, Centre, Right };

// Control styles, combinable.
enum ControlStyle : std::uint32_t {
    kStyleNone = 0,
    kStyleGroup = 1u << 0,          // starts a group
    kStyleTabStop = 1u << 1,        // reached by Tab
    kStyleDisabled = 1u << 2,       // created disabled
    kStyleVScroll = 1u << 3,        // vertical scroll bar (drop-down list)
    kStyleBorder = 1u << 4,         // thin border
    kStyleSunken = 1u << 5,         // sunken frame of a static text
    kStyleClientEdge = 1u << 6,     // sunken client edge
    kStyleDefaultButton = 1u << 7,  // the dialog's default push button
    // Roles that a display without a window reads: a text that goes with the progress (a log
    // prints it when the bar moves, not as a change of its own), and a text that blinks (blanked
    // and shown in turn; a log keeps what it showed last).
    kStyleFollowsProgress = 1u << 8,
    kStyleBlinks = 1u << 9,
};

// A picture of 24 bits per pixel: rows from the top, three bytes a pixel (red, green, blue),
// made when it is first shown.
struct BitmapResource {
    int id;
    int width;
    int height;
    std::span<const std::uint8_t> (*pixels)();
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    std::string_view text;
    TextAlign align;
    int x, y, cx, cy;
    std::uint32_t style;
    std::span<const std::string_view> initialItems;  // drop-down list entries
    const BitmapResource* bitmap = nullptr;          // Bitmap: the picture shown
};

// Window styles, combinable.
enum WindowStyle : std::uint32_t {
    kWindowCaption = 1u << 0,
    kWindowSystemMenu = 1u << 1,
    kWindowModalFrame = 1u << 2,
    kWindowMinimizeBox = 1u << 3,
    kWindowMaximizeBox = 1u << 4,
    kWindowAppWindow = 1u << 5,  // shown in the taskbar
};

struct FontTemplate {
    std::string_view face;
    int pointSize;
    int weight;
    bool italic;
    int charset;
};

struct MenuItemTemplate {
    std::string_view text;
    int commandId;
    bool rightJustified;
};

struct PopupTemplate {
    std::string_view text;
    bool rightJustified;
    std::span<const MenuItemTemplate> items;
};

struct MenuTemplate {
    int id;
    std::span<const PopupTemplate> popups;
};

struct DialogTemplate {
    int id;
    int cx, cy;  // client area, dialog units
    std::uint32_t style;
    const MenuTemplate* menu;  // null: no menu bar
    std::string_view caption;
    FontTemplate font;
    std::span<const ControlTemplate> controls;
};

// One picture of an icon in XPM form: "<width> <height> <colours> 1", one line per colour,
// then one line per row of pixels.
struct IconImage {
    int width;
    int height;
    std::span<const char* const> xpm;
};

struct IconResource {
    int id;
    std::span<const IconImage> images;
};

}  // namespace vantrel::dialog
