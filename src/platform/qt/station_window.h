#pragma once

#include <memory>
#include <string>

#include "platform/dialog/station_window.h"

class QLabel;
class QTableWidget;
class QWidget;

namespace vantrel::platform {

// The station's window on Qt widgets. Needs a QApplication for its whole life. Built, it has
// read the model once; from then on its timer reads it every 200 ms while events are handled.
class StationWindow {
public:
    StationWindow(const std::string& title, StationWindowModel& model);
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

}  // namespace vantrel::platform
