#pragma once

#include <string>
#include <vector>

// The station's window: a table with a row per port and a status line below, drawn from a
// model that the station fills. It knows nothing of loads.
namespace vantrel::platform {

// How a row's outcome (last) cell is coloured.
enum class StationTone { Plain, Completed, Failed };

struct StationWindowRow {
    std::vector<std::string> cells;  // one per header; the progress column's cell is drawn as a bar
    int percent = 0;                 // the progress column's value, 0..100
    StationTone tone = StationTone::Plain;  // colours the outcome (last) cell
};

class StationWindowModel {
public:
    virtual ~StationWindowModel() = default;
    // Read once, when the window is built.
    virtual std::vector<std::string> headers() = 0;
    virtual int progressColumn() = 0;
    // Called on the window's thread every 200 ms: the rows now, the status line, whether every
    // load has ended.
    virtual std::vector<StationWindowRow> rows() = 0;
    virtual std::string status() = 0;
    virtual bool finished() = 0;
    // The operator closed the window while loads run, or the process was asked to end (SIGINT,
    // SIGTERM, SIGHUP): they are asked to stop. Called once.
    virtual void stop() = 0;
};

// Runs the window until the operator closes it once every load has ended. Closing it earlier
// calls stop() and keeps it open until finished() (then it closes by itself); so does a
// request that the process end, which a second one ends at once.
// `toolkitPlatform` is the platform option from ChooseDisplay (display_check.h): empty means
// Qt's own setting. Starts and ends the program's QApplication: none may exist.
void RunStationWindow(const char* programName, const std::string& toolkitPlatform,
                      const std::string& title, StationWindowModel& model);

}  // namespace vantrel::platform
