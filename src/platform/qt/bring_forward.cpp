/*
 * Walks the top-level windows of the application and stops at the first visible one whose title
 * matches.
 */
#include "platform/qt/bring_forward.h"

#include <QApplication>
#include <QWidget>

#include "platform/qt/qt_toolkit.h"

namespace vantrel::platform {

void BringWindowForward(std::string_view title) {
    const QString wanted = ToQt(title);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowTitle() != wanted) continue;
        if (window->isMinimized()) window->showNormal();
        // An open modal window blocks input to others, so it comes forward in their place.
        QWidget* front = QApplication::activeModalWidget();
        if (front == nullptr) front = window;
        front->raise();
        front->activateWindow();
        return;
    }
}

}  // namespace vantrel::platform
