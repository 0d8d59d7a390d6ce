/*
 * Shows modal message boxes and keeps a list of those open, so that they can be closed from
 * elsewhere. ShowMessageBox blocks in the box's own event loop, in which a further box may open.
 * The list holds pointers to boxes on the stack, so each is entered just before its loop and
 * removed right after it.
 */
#include "platform/qt/message_boxes.h"

#include <QMessageBox>
#include <algorithm>
#include <iostream>
#include <vector>

#include "platform/qt/qt_toolkit.h"
#include "platform/stop_signals.h"

namespace vantrel::platform {
namespace {

// The message boxes open now, innermost last.
std::vector<QMessageBox*> openBoxes;

void PrintBox(const dialog::MessageBoxRequest& request) {
    std::cerr << request.caption << ": " << request.text << '\n' << std::flush;
}

}  // namespace

int ShowMessageBox(const dialog::MessageBoxRequest& request, QWidget* parent) {
    if (StopSignals::Received()) {
        PrintBox(request);
        return dialog::kIdOk;
    }
    using dialog::MessageBoxIcon;
    // Any icon other than Warning and Error is shown as Information.
    QMessageBox::Icon icon = request.icon == MessageBoxIcon::Warning ? QMessageBox::Warning
                             : request.icon == MessageBoxIcon::Error ? QMessageBox::Critical
                                                                     : QMessageBox::Information;
    QMessageBox box(icon, ToQt(request.caption), ToQt(dialog::WindowBoxText(request)),
                    QMessageBox::Ok, parent);
    // A file name such as "<b>x" is shown as typed, not read as markup.
    box.setTextFormat(Qt::PlainText);
    openBoxes.push_back(&box);
    box.exec();
    openBoxes.erase(std::find(openBoxes.begin(), openBoxes.end(), &box));
    return dialog::kIdOk;
}

void AnswerOpenMessageBoxes() {
    // done() only ends a box's loop; its entry is erased later, when exec() returns, so the list
    // does not change during this walk.
    for (QMessageBox* box : openBoxes) box->done(QMessageBox::Ok);
}

}  // namespace vantrel::platform
