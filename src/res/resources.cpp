/*
 * Holds the program's dialogs, menu, icon, logo entry and one string as constant tables, and hands
 * them out by id. The tables build on one another: menu items go into popups, popups into the
 * menu, and the menu and the control lists into the dialogs, so each is defined before its first
 * use. The Find functions return pointers to these constants, which callers must neither free nor
 * change, and null for an unknown id.
 */
#include <array>
#include <string_view>

#include "dialog/dialog_backend.h"
#include "res/logo.h"
#include "res/resource.h"
#include "res/resources.h"
#include "res/version.h"

namespace vantrel::res {
namespace {

using namespace dialog;
using namespace std::string_view_literals;

// The array's size must follow the list: too many names do not compile, while too few leave empty
// names at the end. The names stay in the template, as the resource script has no place for them
// in a control's line.
constexpr std::array<std::string_view, 15> kTemplatePorts = {
    "COM1"sv, "COM2"sv,  "COM3"sv,  "COM4"sv,  "COM5"sv,  "COM6"sv,  "COM7"sv, "COM8"sv,
    "COM9"sv, "COM10"sv, "COM11"sv, "COM12"sv, "COM13"sv, "COM14"sv, "COM15"sv,
};

// The number is the command sent when the entry is chosen; the last value marks an entry set at
// the right.
const std::array<MenuItemTemplate, 1> kFileItems = {{{"Exit", ID_FILE_EXIT, false}}};
const std::array<MenuItemTemplate, 1> kHelpItems = {{{"...About", ID_HELP_ABOUT, true}}};
// Help is the right-hand popup, which the script writes with the HELP option.
const std::array<PopupTemplate, 2> kMenuPopups = {{
    {"File", false, kFileItems},
    {"Help", true, kHelpItems},
}};
const MenuTemplate kMenu = {IDR_MENU, kMenuPopups};

// The main window: 154 x 121 dialog units.
const std::array<ControlTemplate, 12> kMainControls = {{
    {IDC_PORT_LABEL, ControlKind::StaticText, "Select COM Port :", TextAlign::Centre, 8, 9, 63, 8,
     kStyleGroup, {}},
    {IDC_PORT_LIST, ControlKind::DropDownList, "", TextAlign::Left, 71, 8, 73, 91,
     kStyleVScroll | kStyleTabStop | kStyleDisabled, kTemplatePorts},
    {IDC_START, ControlKind::PushButton, "Start Bootload", TextAlign::Centre, 8, 26, 137, 14,
     kStyleTabStop | kStyleDisabled, {}},
    {IDC_PROGRESS, ControlKind::ProgressBar, "", TextAlign::Left, 8, 46, 137, 14,
     kStyleBorder | kStyleDisabled, {}},
    {IDC_TIME_LABEL, ControlKind::StaticText, "Remaining Time :", TextAlign::Left, 8, 68, 63, 8,
     kStyleGroup, {}},
    {IDC_REMAINING_TIME, ControlKind::StaticText, "", TextAlign::Centre, 71, 66, 40, 11,
     kStyleClientEdge | kStyleFollowsProgress, {}},
    {IDC_FILE_COUNTER, ControlKind::StaticText, "", TextAlign::Right, 112, 66, 31, 11,
     kStyleNone, {}},
    {IDC_FILE_LABEL, ControlKind::StaticText, "Current File :", TextAlign::Left, 8, 80, 63, 8,
     kStyleGroup, {}},
    {IDC_CURRENT_FILE, ControlKind::StaticText, "", TextAlign::Centre, 71, 78, 73, 11,
     kStyleClientEdge, {}},
    {IDC_SIZE_LABEL, ControlKind::StaticText, "File Size [byte] :", TextAlign::Left, 8, 92, 63, 8,
     kStyleGroup, {}},
    {IDC_FILE_SIZE, ControlKind::StaticText, "", TextAlign::Centre, 71, 90, 73, 12,
     kStyleClientEdge, {}},
    {IDC_STATUS, ControlKind::StaticText, "", TextAlign::Left, 0, 109, 154, 12,
     kStyleSunken | kStyleGroup | kStyleBlinks, {}},
}};

// Coordinates are in dialog units, so their size in pixels follows the font given here. The status
// line closes the window exactly, 109 + 12 = 121, and must move if the height changes. Windows
// moves the Tab key through controls in their order in the list: the port list first, then the
// start button.
const DialogTemplate kMainDialog = {
    IDD_BOOTLOADER_DIALOG,
    154,
    121,
    kWindowCaption | kWindowSystemMenu | kWindowModalFrame | kWindowAppWindow,
    &kMenu,
    "Vantrel Bootloader",
    {"MS Shell Dlg", 14, 700, false, 128},
    kMainControls,
};

// LogoPixels is passed as a function and not called here, so the logo is drawn when its pixels are
// first asked for. The two sizes must match what it returns, 150 * 53 * 3 = 23850 bytes, or the
// script writer throws.
const BitmapResource kLogo = {IDB_LOGO, kLogoWidth, kLogoHeight, LogoPixels};

// The About box: 275 x 118 dialog units. The description lies over the first line of the
// trademark notice, which two empty lines keep free for it.
const std::array<ControlTemplate, 7> kAboutControls = {{
    {IDC_LOGO, ControlKind::Bitmap, "", TextAlign::Left, 7, 8, 100, 33, kStyleNone, {}, &kLogo},
    {IDC_PRODUCT_NAME, ControlKind::StaticText, "Vantrel Bootloader", TextAlign::Left, 120, 10, 114,
     8, kStyleNone, {}},
    {IDC_VERSION, ControlKind::StaticText, "Version 1.00", TextAlign::Left, 120, 22, 114, 8,
     kStyleNone, {}},
    {kIdOk, ControlKind::PushButton, "OK", TextAlign::Centre, 218, 97, 50, 14,
     kStyleTabStop | kStyleDefaultButton, {}},
    {IDC_COPYRIGHT, ControlKind::StaticText, kCopyrightNotice, TextAlign::Left, 120, 33, 147, 9,
     kStyleNone, {}},
    {IDC_TRADEMARK, ControlKind::StaticText,
     "\n\n"
     "The Bluetooth word mark and logos are owned by the Bluetooth SIG,\n"
     "Inc.; Corvane uses them under licence. Other trademarks and\n"
     "trade names belong to their respective owners.",
     TextAlign::Left, 7, 51, 261, 43, kStyleClientEdge, {}},
    {IDC_DESCRIPTION, ControlKind::StaticText, " Firmware bootloader for Corvane Vantrel.",
     TextAlign::Left, 9, 53, 228, 9, kStyleNone, {}},
}};

// Has no menu, so the script gets no MENU line for it, and lacks the main window's
// kWindowAppWindow flag.
const DialogTemplate kAboutDialog = {
    IDD_ABOUTBOX,
    275,
    118,
    kWindowCaption | kWindowSystemMenu | kWindowModalFrame,
    nullptr,
    "About Vantrel Bootloader",
    {"MS Shell Dlg", 14, 700, false, 128},
    kAboutControls,
};

// An XPM picture of 41 strings: the header with width, height, colours and characters a pixel,
// then 8 colour lines and 32 rows. A row must keep its 32 characters and use just the characters
// defined above it, or ReadXpm throws. The dot stands for transparent.
const char* const kIconXpm32[] = {
    "32 32 8 1",
    ". c None",
    "k c #000000",
    "d c #404040",
    "s c #C0C0C0",
    "w c #FFFFFF",
    "l c #00FF00",
    "g c #008000",
    "b c #000080",
    ".............gggggg.............",
    ".............gllllg.............",
    ".............gllllg.............",
    ".............gllllg.............",
    ".............gllllg.............",
    ".............gllllg.............",
    ".............gllllg.............",
    ".............gllllg.............",
    ".............gllllg.............",
    ".........gggggllllggggg.........",
    "..........gllllllllllg..........",
    "...........gllllllllg...........",
    "............gllllllg............",
    ".............gllllg.............",
    "..............gllg..............",
    "...............gg...............",
    "........kkkkkkkkkkkkkkkk........",
    "........kddddddddddddddk........",
    "....sssskddddddddddddddkssss....",
    "....sssskddwwddddddddddkssss....",
    "........kddwwddddddddddk........",
    "....sssskddddddddddddddkssss....",
    "....sssskddddddddddddddkssss....",
    "........kddddddddddddddk........",
    "....sssskddddddddddddddkssss....",
    "....sssskddddddddddddddkssss....",
    "........kddddddddddddddk........",
    "....sssskddddddddddddddkssss....",
    "....sssskkkkkkkkkkkkkkkkssss....",
    "................................",
    "....bbbbbbbbbbbbbbbbbbbbbbbb....",
    "....bbbbbbbbbbbbbbbbbbbbbbbb....",
};
// A separate drawing, not a scaled copy, so a change to the large picture has to be repeated here.
// Its colour lines are the same and in the same order, which gives both pictures equal palettes.
const char* const kIconXpm16[] = {
    "16 16 8 1",
    ". c None",
    "k c #000000",
    "d c #404040",
    "s c #C0C0C0",
    "w c #FFFFFF",
    "l c #00FF00",
    "g c #008000",
    "b c #000080",
    "......gllg......",
    "......gllg......",
    "......gllg......",
    "......gllg......",
    "....gggllggg....",
    ".....gllllg.....",
    "......gllg......",
    ".......gg.......",
    "....kkkkkkkk....",
    "..sskddddddkss..",
    "....kdwddddk....",
    "....kddddddk....",
    "..sskddddddkss..",
    "....kddddddk....",
    "....kkkkkkkk....",
    "..bbbbbbbbbbbb..",
};

// The sizes repeat those in the XPM headers, and ReadXpm rejects a picture where they differ. The
// icon file lists the pictures in this order.
const std::array<IconImage, 2> kMainIconImages = {{
    {32, 32, kIconXpm32},
    {16, 16, kIconXpm16},
}};
const IconResource kMainIcon = {IDR_MAINFRAME, kMainIconImages};

}  // namespace

// A new dialog needs a line here as well as its template; the script writer further needs its id
// in kDialogs.
const DialogTemplate* FindDialog(int id) {
    if (id == IDD_BOOTLOADER_DIALOG) return &kMainDialog;
    if (id == IDD_ABOUTBOX) return &kAboutDialog;
    return nullptr;
}

const MenuTemplate* FindMenu(int id) { return id == IDR_MENU ? &kMenu : nullptr; }

const IconResource* FindIcon(int id) { return id == IDR_MAINFRAME ? &kMainIcon : nullptr; }

const BitmapResource* FindBitmap(int id) { return id == IDB_LOGO ? &kLogo : nullptr; }

// An unknown id gives an empty text rather than null, so a caller cannot tell it from an empty
// string. The view points to a literal and stays valid for the whole run. The ampersand marks the
// letter after it as the menu's access key.
std::string_view LoadString(int id) {
    return id == IDS_ABOUTBOX ? std::string_view("&About Bootloader...") : std::string_view();
}

}  // namespace vantrel::res
