#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dialog/progress_log.h"
#include "station/station_row.h"

namespace vantrel::station {

// A port's row as texts, the same for the terminal's table and for the window.
struct RowCells {
    std::string port;        // "COM3 ttyUSB0"
    std::string state;       // "Writing", "Completed", "Failed"
    std::string instrument;  // "rev 02 Revision02": the handshake's answer and the revision used
    std::string file;        // "2 / 5 NAME.AXF"
    std::string bar;         // "[#######.........]  45%"; empty before the first file
    int percent = 0;         // of the current file, 0 to 100, for a window's own bar
    std::string remaining;   // "00:01:05" while a file goes out, else empty
    std::string outcome;     // the message of the ended load on one line; empty before
};

// Texts hold no control character: one in a name shows as '?'.
RowCells CellsOf(const StationRow& row);

// The live table for a terminal `columns` wide: a header and a line per port, each ending in
// a newline and cut to the width; plain text, without escape sequences. When that is more than
// `lines` lines (taken as at least 3), the completed ports fold into one line that counts and
// names them ("9 completed: COM1-4,6-10"), and if it still is, the last ports that do not fit
// into another ("+3 more: COM20-22").
std::string RenderTable(const std::vector<StationRow>& rows, std::size_t columns,
                        std::size_t lines = SIZE_MAX);

// A line a load wrote to standard error, as the station shows it: the program's name it
// begins with left out, and begun with the port unless it is already ("COM3: ...").
std::string MessageLine(const StationRow& row, std::string_view line);

// The lines the loads wrote to standard error that were not shown yet, as MessageLine gives
// them: each port's messages, then the line of its record's failure.
class MessageFeed {
public:
    std::vector<std::string> update(const std::vector<StationRow>& rows);

private:
    struct Shown {
        std::size_t messages = 0;
        bool recordFailure = false;
    };
    std::map<int, Shown> shown_;  // by COM number
};

// The table on a terminal, redrawn in place: the text that takes the place of the table drawn
// last with the new `messages` (lines that stay above it), then the table of `rows` for a
// terminal `columns` wide and `lines` high. The table takes at most `lines` - 1 lines, so that
// redrawing it never scrolls the terminal.
class TerminalTable {
public:
    std::string redraw(const std::vector<std::string>& messages,
                       const std::vector<StationRow>& rows, std::size_t columns, std::size_t lines);

private:
    std::size_t linesShown_ = 0;
};

// The output of the station without a terminal: a line for each port whose state, instrument,
// file or outcome changed since its last line, or whose file has moved on by a tenth of its
// size since then, or has moved at all once 5 s have passed. Every line begins with the port
// ("COM3: "); `now` is passed in so that the 5 s can be shown without waiting them.
class ChangeLog {
public:
    std::vector<std::string> update(const std::vector<StationRow>& rows,
                                    std::chrono::steady_clock::time_point now);

private:
    std::map<int, dialog::ProgressLogRule> logged_;  // by COM number
};

// 0 when every load completed, else 255. A record that was not written changes no load.
int StationExitStatus(const std::vector<StationRow>& rows);

// The end of a station's run: how many loads completed, what interrupted the run
// (`interrupted`, as StationRow::interrupted names it; empty when nothing did), each port that
// did not complete with its message and the lines its load wrote to standard error, each record
// that was not written, and then the command line that loads exactly the ports again that did
// not complete.
std::string SummaryText(const StationRequest& request, const std::vector<StationRow>& rows,
                        std::string_view interrupted = {});

// The summary as JSON, for --json FILE.
std::string SummaryJson(const StationRequest& request, const std::vector<StationRow>& rows,
                        std::string_view interrupted = {});

}  // namespace vantrel::station
