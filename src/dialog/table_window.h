#pragma once

#include <string>
#include <vector>

// A window without its toolkit: a table with a row per item and a status line below, drawn
// from a model that its owner fills.
namespace vantrel::dialog {

// How a row's outcome (last) cell is coloured.
enum class TableTone { Plain, Completed, Failed };

struct TableRow {
    std::vector<std::string> cells;  // one per header; the progress column's cell is drawn as a bar
    int percent = 0;                 // the progress column's value, 0..100
    TableTone tone = TableTone::Plain;  // colours the outcome (last) cell
};

class TableWindowModel {
public:
    virtual ~TableWindowModel() = default;
    // Read once, when the window is built.
    virtual std::vector<std::string> headers() = 0;
    virtual int progressColumn() = 0;
    // Called on the window's thread every 200 ms: the rows now, the status line, whether the
    // work shown has ended.
    virtual std::vector<TableRow> rows() = 0;
    virtual std::string status() = 0;
    virtual bool finished() = 0;
    // The operator closed the window before the work ended, or the process was asked to end
    // (SIGINT, SIGTERM, SIGHUP): the work is asked to stop. Called once.
    virtual void stop() = 0;
};

}  // namespace vantrel::dialog
