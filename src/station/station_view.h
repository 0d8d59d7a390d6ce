#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
// a newline and cut to the width; plain text, without escape sequences.
std::string RenderTable(const std::vector<StationRow>& rows, std::size_t columns);

// The output of the station without a terminal: a line for each port whose state, instrument,
// file or outcome changed since its last line, or whose file has moved on by a tenth of its
// size since then, or has moved at all once 5 s have passed. Every line begins with the port
// ("COM3: "); `now` is passed in so that the 5 s can be shown without waiting them.
class ChangeLog {
public:
    std::vector<std::string> update(const std::vector<StationRow>& rows,
                                    std::chrono::steady_clock::time_point now);

private:
    struct Logged {
        std::string texts;
        std::int32_t fileSize = 0;
        std::int32_t bytesSent = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::map<int, Logged> logged_;  // by COM number
};

// 0 when every load completed, else 255.
int StationExitStatus(const std::vector<StationRow>& rows);

// The end of a station's run: how many loads completed, each port that did not with its
// message, and then the command line that loads exactly those ports again.
std::string SummaryText(const StationRequest& request, const std::vector<StationRow>& rows);

// The summary as JSON, for --json FILE.
std::string SummaryJson(const StationRequest& request, const std::vector<StationRow>& rows);

}  // namespace vantrel::station
