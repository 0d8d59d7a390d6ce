#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dialog/resource_types.h"

// What a dialog needs from the window system, without naming the toolkit behind it. One
// backend object is one dialog window with its controls, menu bar, system menu and timers.
namespace vantrel::dialog {

enum class MessageKind {
    KeyDown,         // wParam: virtual-key code
    Command,         // wParam: command id (menu items, IDOK, IDCANCEL)
    Clicked,         // wParam: id of the push button clicked
    SysCommand,      // wParam: system-menu command
    Timer,           // wParam: timer id
    Paint,
    IconEraseBkgnd,  // wParam: the PaintSurface being painted
    QueryDragIcon,
    Close,
    Destroy,
    Terminate,       // the process is asked to end (a signal): every open dialog gets it
};

struct Message {
    MessageKind kind;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// Virtual-key codes the key filter knows; anything else arrives as the code of its key cap
// (letters and digits) or as 0.
namespace vk {
constexpr unsigned kCancel = 0x03;  // Ctrl+Break
constexpr unsigned kTab = 0x09;
constexpr unsigned kReturn = 0x0D;
constexpr unsigned kEscape = 0x1B;
constexpr unsigned kSpace = 0x20;
constexpr unsigned kLeft = 0x25;
constexpr unsigned kUp = 0x26;
constexpr unsigned kRight = 0x27;
constexpr unsigned kDown = 0x28;
}  // namespace vk

// Dialog results and command ids of the dialog manager.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// System-menu command of the close box, Alt+F4 and the system menu's Close.
constexpr unsigned kScClose = 0xF060;

enum class MessageBoxIcon { Warning, Error, Information };

struct MessageBoxRequest {
    std::string caption;
    std::string text;
    MessageBoxIcon icon;
    // One line more that a window shows below the text: what the program knows of the cause.
    // A box printed on standard error leaves it out: there the cause has its own line already.
    std::string detail{};
};

// The text of a box in a window: the text, then, when there is a detail, a blank line and the
// detail.
inline std::string WindowBoxText(const MessageBoxRequest& request) {
    if (request.detail.empty()) return request.text;
    return request.text + "\n\n" + request.detail;
}

// A window being painted (between BeginPaint and EndPaint).
class PaintSurface {
public:
    virtual ~PaintSurface() = default;
    virtual void EraseIconBackground() = 0;
    virtual void DrawIcon(int x, int y, const IconResource& icon) = 0;
};

struct ClientSize {
    int width;
    int height;
};

// The dialog side: the backend hands it every message, key-downs through the filter first.
class DialogEvents {
public:
    virtual ~DialogEvents() = default;
    // True when the key-down was swallowed; false lets the window system handle it.
    virtual bool FilterKeyDown(unsigned virtualKey) = 0;
    virtual void Deliver(const Message& message) = 0;
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;

    // Builds the window, its controls and its menu bar from the template. Messages go to
    // `events` from then on.
    virtual void Create(const DialogTemplate& dialog, DialogEvents& events) = 0;
    // Shows the window and returns the result given to EndDialog.
    virtual int RunModal() = 0;
    // Ends the modal run (or marks the dialog ended when none runs) with `result`.
    virtual void EndDialog(int result) = 0;
    // Takes the window down; no message arrives afterwards.
    virtual void DestroyWindow() = 0;

    virtual void SetTitle(std::string_view title) = 0;
    virtual std::string Title() const = 0;
    virtual void SetIcon(const IconResource& icon, bool big) = 0;
    virtual bool IsMinimized() const = 0;
    virtual ClientSize Client() const = 0;
    virtual int SystemIconWidth() const = 0;
    virtual int SystemIconHeight() const = 0;
    // Null when no paint can begin now.
    virtual std::unique_ptr<PaintSurface> BeginPaint() = 0;

    // Controls by id.
    virtual bool HasControl(int id) const = 0;
    virtual void SetText(int id, std::string_view text) = 0;
    virtual std::string Text(int id) const = 0;
    virtual void Enable(int id, bool enable) = 0;
    virtual bool IsEnabled(int id) const = 0;
    virtual void SetFocus(int id) = 0;
    virtual int FocusId() const = 0;  // 0 when no control of the dialog has the focus

    // Drop-down list: index of the new entry; count left after a deletion (-1: no entry).
    virtual int ListAdd(int id, std::string_view text) = 0;
    virtual int ListDelete(int id, int index) = 0;
    virtual int ListCount(int id) const = 0;
    virtual std::string ListText(int id, int index) const = 0;
    virtual void ListSelect(int id, int index) = 0;  // -1 clears the selection
    virtual int ListSelection(int id) const = 0;     // -1 when none

    // Progress bar: 32-bit range; the position is held within the range.
    virtual void SetProgressRange(int id, int lower, int upper) = 0;
    virtual void SetProgressPos(int id, int pos) = 0;
    virtual int ProgressLower(int id) const = 0;
    virtual int ProgressUpper(int id) const = 0;
    virtual int ProgressPos(int id) const = 0;

    // Menu bar pop-ups by position.
    virtual int MenuPopupCount() const = 0;
    virtual void EnableMenuPopup(int position, bool enable) = 0;
    virtual bool IsMenuPopupEnabled(int position) const = 0;
    virtual void RedrawMenuBar() = 0;

    // System menu: false when the window has none. Appended items send SysCommand.
    virtual bool HasSystemMenu() const = 0;
    virtual void AppendSystemMenuSeparator() = 0;
    virtual void AppendSystemMenuItem(unsigned command, std::string_view text) = 0;

    // Timers by id; setting a running id restarts it with the new period.
    virtual void SetTimer(unsigned id, int periodMs) = 0;
    virtual void KillTimer(unsigned id) = 0;

    // A modal box with an OK button; returns the button that closed it.
    virtual int MessageBox(const MessageBoxRequest& request) = 0;
};

}  // namespace vantrel::dialog
