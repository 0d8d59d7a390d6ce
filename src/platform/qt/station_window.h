#pragma once

#include <memory>
#include <string>

#include "dialog/resource_types.h"
#include "dialog/table_window.h"

class QLabel;
class QTableWidget;
class QWidget;

namespace vantrel::platform {

// The station's window on Qt widgets. Needs a QApplication for its whole life. Built, it has
// read the model once; from then on its timer reads it every 200 ms while events are handled.
class StationWindow {
public:
    // `icon` (may be null) is the window's icon.
    StationWindow(const std::string& title, const dialog::IconResource* icon,
                  dialog::TableWindowModel& model);
    ~StationWindow();
    StationWindow(const StationWindow&) = delete;
    StationWindow& operator=(const StationWindow&) = delete;

    // Shows the window and handles events until it has ended.
    void Run();
    // One reading of the model, as each tick of the timer makes it.
    void Refresh();

    // For tests and screenshots. The table's progress cells hold their value in kPercentRole.
    static constexpr int kPercentRole = 0x0100;  // Qt::UserRole
    QWidget* Window() const;
    QTableWidget* Table() const;
    QLabel* StatusLine() const;
    bool Ended() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Runs the window until it ends, as dialog::TableWindowEnding has it (a second request that the
// process end ends it at once).
// `toolkitPlatform` is the platform option from ChooseDisplay (display_check.h): empty means
// Qt's own setting. Starts and ends the program's QApplication: none may exist.
void RunStationWindow(const char* programName, const std::string& toolkitPlatform,
                      const std::string& title, const dialog::IconResource* icon,
                      dialog::TableWindowModel& model);

}  // namespace vantrel::platform
