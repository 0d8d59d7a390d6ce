#pragma once

#include <functional>
#include <map>
#include <vector>

#include "dialog/dialog_backend.h"

class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;

namespace vantrel::platform {

// The widgets built from a dialog template.
struct BuiltDialog {
    QMenuBar* menuBar = nullptr;
    std::vector<QWidget*> popupEntries;  // menu-bar buttons or the corner button, by position
    std::vector<QAction*> popupActions;  // the menu-bar action, or null for the corner button
    QMenu* systemMenu = nullptr;
    std::map<int, QWidget*> controls;  // by id
    int menuHeight = 0;
    int clientWidth = 0;
    int clientHeight = 0;
};

// Builds the template's menu bar, system menu and controls into `window`, sized from dialog
// units of the template's font (the font "MS Shell Dlg" falls back to the sans-serif face).
// Menu commands, system-menu commands and clicks go to `deliver`; key presses at the window
// and its controls go through `keyFilter`.
BuiltDialog BuildDialog(const dialog::DialogTemplate& dialog, QWidget& window, QObject& keyFilter,
                        std::function<void(const dialog::Message&)> deliver);

}  // namespace vantrel::platform
