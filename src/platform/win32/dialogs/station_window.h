#pragma once

#include <memory>
#include <string>

#include "dialog/resource_types.h"
#include "dialog/table_window.h"

// HWND as <windows.h> declares it, so that this header brings no system header to the station.
struct HWND__;

namespace vantrel::platform {

// The station's window on Win32: a report list view with a column per header and a row per
// item, its progress column drawn as a bar and its outcome cells coloured by tone, and the
// status line below it. On the thread that made it only.
class StationWindow {
public:
    // Makes the window, hidden and empty, with the program's icon resource `icon->id` (none when
    // `icon` is null or the program's file has no such resource). Throws std::system_error when
    // the system makes no window.
    StationWindow(const std::string& title, const dialog::IconResource* icon);
    ~StationWindow();
    StationWindow(const StationWindow&) = delete;
    StationWindow& operator=(const StationWindow&) = delete;

    // Reads the model's headers and progress column, then the model once, and sizes the window
    // to show it; from then on a timer reads it every 200 ms while messages are handled.
    void Attach(dialog::TableWindowModel& model);
    // Shows the window and handles messages until it has ended, as dialog::TableWindowEnding has
    // it (a request that the process end: StopSignals).
    void Run();
    // One reading of the model, as each tick of the timer makes it.
    void Refresh();

    // For tests and screenshots.
    HWND__* Window() const;
    HWND__* List() const;
    HWND__* StatusLine() const;
    bool Ended() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::platform
