/*
 * Translates Qt key codes into the virtual-key codes of the dialog's key filter, by a table for
 * named keys and by value for letters and digits.
 */
#include "platform/qt/key_map.h"

#include <QKeyEvent>

#include "dialog/dialog_backend.h"

namespace vantrel::platform {

unsigned VirtualKey(const QKeyEvent& event) {
    namespace vk = dialog::vk;
    int key = event.key();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return vk::kReturn;
        case Qt::Key_Escape:
            return vk::kEscape;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as Key_Backtab; the filter gets the same code for both.
        case Qt::Key_Backtab:
            return vk::kTab;
        case Qt::Key_Space:
            return vk::kSpace;
        case Qt::Key_Left:
            return vk::kLeft;
        case Qt::Key_Up:
            return vk::kUp;
        case Qt::Key_Right:
            return vk::kRight;
        case Qt::Key_Down:
            return vk::kDown;
        case Qt::Key_Cancel:
            return vk::kCancel;
        case Qt::Key_Pause:
            return (event.modifiers() & Qt::ControlModifier) != 0 ? vk::kCancel : 0x13;
        default:
            break;
    }
    // Qt's codes here equal the ASCII capitals and digits, so A gives 0x41 with or without Shift.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<unsigned>(key);
    }
    return 0;
}

}  // namespace vantrel::platform
