#pragma once

#include "dialog/dialog_backend.h"

class QWidget;

namespace vantrel::platform {

// A modal box with an OK button over `parent`; returns the button that closed it. Once the
// process has been asked to end nobody is there to answer a box: it goes to standard error
// as the headless form prints it, and is answered at once.
int ShowMessageBox(const dialog::MessageBoxRequest& request, QWidget* parent);

// Answers every box open now, innermost first, as its OK button would.
void AnswerOpenMessageBoxes();

}  // namespace vantrel::platform
