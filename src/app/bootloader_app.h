#pragma once

#include "dialog/framework.h"
#include "platform/clock.h"

namespace vantrel::app {

// The application object: one copy of the program per user, the main window run modally for
// the life of the process, and the exit status as the process's result.
class CBootloaderApp : public dialog::CWinApp {
public:
    // The main window's loads run on `clock`.
    explicit CBootloaderApp(platform::Clock& clock) : clock_(clock) {}

protected:
    // Always false: there is no message loop of the application's own.
    bool InitInstance() override;
    // The process exit status, and nothing else.
    int ExitInstance() override;

private:
    void RunMainWindow();

    platform::Clock& clock_;
};

}  // namespace vantrel::app
