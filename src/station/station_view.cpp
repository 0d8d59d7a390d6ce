#include "station/station_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "job/remaining_time.h"
#include "platform/exit_status.h"
#include "platform/printable_text.h"

namespace vantrel::station {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kProgramName = "vantrel-station";
constexpr int kBarCells = 16;
constexpr std::string_view kColumnGap = "  ";

std::string_view StateText(RowState state) {
    switch (state) {
        case RowState::Waiting:
            return "Waiting";
        case RowState::Connecting:
            return "Connecting";
        case RowState::Erasing:
            return "Erasing";
        case RowState::Writing:
            return "Writing";
        case RowState::Completed:
            return "Completed";
        case RowState::Failed:
            return "Failed";
    }
    return "";
}

bool Ended(const StationRow& row) {
    return row.state == RowState::Completed || row.state == RowState::Failed;
}

bool Completed(const StationRow& row) { return row.state == RowState::Completed; }

// The exit status the single program would have left for this port's load; a load that has
// not ended has not completed.
int PortExitStatus(const StationRow& row) {
    return Ended(row) ? row.exitStatus : platform::ExitStatusSeenByParent(-1);
}

// The outcome message, whose lines the message box shows apart, as one line of sentences.
std::string OneLine(std::string_view text) {
    std::string line;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        piece.remove_prefix(std::min(piece.find_first_not_of(' '), piece.size()));
        piece.remove_suffix(piece.size() - std::min(piece.find_last_not_of(' ') + 1, piece.size()));
        if (piece.empty()) continue;
        if (!line.empty()) line += line.back() == '.' ? " " : ". ";
        line += piece;
    }
    return line;
}

// The message a port that did not complete is listed with.
std::string Message(const StationRow& row) {
    return platform::Printable(row.outcome.empty() ? std::string(StateText(row.state))
                                                   : OneLine(row.outcome));
}

std::string Joined(const std::vector<std::string>& texts, std::string_view gap) {
    std::string line;
    for (const auto& text : texts) {
        if (text.empty()) continue;
        if (!line.empty()) line += gap;
        line += text;
    }
    return line;
}

// The single program's load of a file at the speed it goes at: the loader image always at
// 19200 baud, the firmware at 57600 baud in the fast form.
int BytesPerSecond(const StationRow& row) {
    return row.fast && row.fileIndex > 1 ? kFastBytesPerSecond : kNormalBytesPerSecond;
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A word that a shell reads back as it is: quoted unless it is made of safe characters. A word
// with control characters is quoted as $'...' with each of them as an octal escape, so that the
// line shows none of them raw (an escape sequence would act on the terminal, a carriage return
// hide what comes before it) and a paste gives the shell the word itself.
std::string ShellWord(std::string_view word) {
    constexpr std::string_view kSafe =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.,/:=+@%";
    if (!word.empty() && word.find_first_not_of(kSafe) == std::string_view::npos) {
        return std::string(word);
    }
    if (std::any_of(word.begin(), word.end(), IsControl)) {
        std::string quoted = "$'";
        for (char c : word) {
            if (IsControl(c)) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(c));
                quoted += escape;
            } else {
                if (c == '\\' || c == '\'') quoted += '\\';
                quoted += c;
            }
        }
        return quoted + "'";
    }
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// "2,5-7": the ports in ascending order, each run of consecutive numbers as a range.
std::string PortListText(std::vector<int> ports) {
    std::sort(ports.begin(), ports.end());
    std::string text;
    for (std::size_t first = 0; first < ports.size();) {
        std::size_t last = first;
        while (last + 1 < ports.size() && ports[last + 1] == ports[last] + 1) ++last;
        if (!text.empty()) text += ',';
        text += std::to_string(ports[first]);
        if (last > first) text += "-" + std::to_string(ports[last]);
        first = last + 1;
    }
    return text;
}

std::string PortName(int comNumber) { return "COM" + std::to_string(comNumber); }

bool Interrupted(const StationRow& row) { return !Completed(row) && !row.interrupted.empty(); }

bool RecordNotWritten(const StationRow& row) { return !row.recordFailure.empty(); }

// What ended the run, as the summary says it: "Ctrl-C (SIGINT)", "closing the window".
std::string StopText(std::string_view cause) {
    if (cause == "SIGINT") return "Ctrl-C (SIGINT)";
    if (cause == "CTRL_C_EVENT") return "Ctrl-C (CTRL_C_EVENT)";
    if (cause == "CTRL_BREAK_EVENT") return "Ctrl-Break (CTRL_BREAK_EVENT)";
    if (cause == "CTRL_CLOSE_EVENT") return "closing the console (CTRL_CLOSE_EVENT)";
    if (cause == "window") return "closing the window";
    return std::string(cause);
}

// The ports of `rows` as a list with ranges: "COM2,5-7".
std::string PortsText(const std::vector<StationRow>& rows) {
    std::vector<int> numbers;
    for (const auto& row : rows) numbers.push_back(row.comNumber);
    return "COM" + PortListText(std::move(numbers));
}

}  // namespace

RowCells CellsOf(const StationRow& row) {
    RowCells cells;
    cells.port = platform::Printable(Joined({PortName(row.comNumber), row.device}, " "));
    cells.state = Interrupted(row) ? "Interrupted" : StateText(row.state);
    cells.instrument = platform::Printable(Joined({row.instrument, row.revision}, " "));
    if (row.fileIndex > 0) {
        cells.file = platform::Printable(std::to_string(row.fileIndex) + " / " +
                                         std::to_string(row.fileTotal) + " " + row.fileName);
        if (row.fileSize > 0) {
            cells.percent =
                static_cast<int>(std::clamp(std::int64_t{row.bytesSent} * 100 / row.fileSize,
                                            std::int64_t{0}, std::int64_t{100}));
        }
        const int filled = cells.percent * kBarCells / 100;
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", cells.percent);
        cells.bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarCells - filled), '.') + "] " + percent;
    }
    const bool sending = row.state == RowState::Erasing || row.state == RowState::Writing;
    if (sending && row.fileSize > 0 && row.bytesSent > 0) {
        cells.remaining =
            RemainingTimeText(RemainingSeconds(row.bytesSent, row.fileSize, BytesPerSecond(row)));
    }
    cells.outcome = platform::Printable(OneLine(row.outcome));
    return cells;
}

std::string RenderTable(const std::vector<StationRow>& rows, std::size_t columns,
                        std::size_t lines) {
    // The rows shown, and those folded into a line of their own at the end.
    std::vector<StationRow> shown;
    std::vector<StationRow> completed;
    std::vector<StationRow> more;
    lines = std::max<std::size_t>(lines, 3);
    if (rows.size() < lines) {
        shown = rows;
    } else {
        for (const auto& row : rows) (Completed(row) ? completed : shown).push_back(row);
        const std::size_t room = lines - 1 - (completed.empty() ? 0 : 1);
        if (shown.size() > room) {
            more.assign(shown.begin() + static_cast<std::ptrdiff_t>(room - 1), shown.end());
            shown.resize(room - 1);
        }
    }

    using Line = std::array<std::string, 7>;
    std::vector<Line> table{
        {"PORT", "STATE", "INSTRUMENT", "FILE", "PROGRESS", "REMAINING", "OUTCOME"}};
    for (const auto& row : shown) {
        auto cells = CellsOf(row);
        table.push_back({cells.port, cells.state, cells.instrument, cells.file, cells.bar,
                         cells.remaining, cells.outcome});
    }
    std::array<std::size_t, 7> widths{};
    for (const auto& line : table) {
        for (std::size_t column = 0; column < widths.size(); ++column) {
            widths[column] = std::max(widths[column], line[column].size());
        }
    }
    std::vector<std::string> texts;
    for (const auto& line : table) {
        std::string text;
        for (std::size_t column = 0; column < widths.size(); ++column) {
            if (column > 0) text += kColumnGap;
            text += line[column];
            text.append(widths[column] - line[column].size(), ' ');
        }
        text.erase(text.find_last_not_of(' ') + 1);
        texts.push_back(std::move(text));
    }
    if (!completed.empty()) {
        texts.push_back(std::to_string(completed.size()) + " completed: " + PortsText(completed));
    }
    if (!more.empty())
        texts.push_back("+" + std::to_string(more.size()) + " more: " + PortsText(more));
    std::string text;
    for (auto& line : texts) {
        if (line.size() > columns) line.resize(columns);
        text += line + '\n';
    }
    return text;
}

std::string MessageLine(const StationRow& row, std::string_view line) {
    const std::size_t colon = line.find(": ");
    if (line.starts_with("vantrel-") && colon != std::string_view::npos &&
        line.substr(0, colon).find(' ') == std::string_view::npos) {
        line.remove_prefix(colon + 2);
    }
    const std::string port = PortName(row.comNumber) + ": ";
    return platform::Printable((line.starts_with(port) ? "" : port) + std::string(line));
}

std::vector<std::string> MessageFeed::update(const std::vector<StationRow>& rows) {
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        Shown& shown = shown_[row.comNumber];
        for (; shown.messages < row.messages.size(); ++shown.messages) {
            lines.push_back(MessageLine(row, row.messages[shown.messages]));
        }
        if (!shown.recordFailure && !row.recordFailure.empty()) {
            lines.push_back(MessageLine(row, row.recordFailure));
            shown.recordFailure = true;
        }
    }
    return lines;
}

std::string TerminalTable::redraw(const std::vector<std::string>& messages,
                                  const std::vector<StationRow>& rows, std::size_t columns,
                                  std::size_t lines) {
    std::string text;
    // Back to the first line of the table drawn last, and everything from there on cleared.
    if (linesShown_ > 0) text += "\x1b[" + std::to_string(linesShown_) + "A";
    text += "\r\x1b[J";
    for (const auto& message : messages) text += platform::Printable(message) + "\n";
    const std::string table = RenderTable(rows, columns, lines > 1 ? lines - 1 : 1);
    linesShown_ = static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n'));
    return text + table;
}

std::vector<std::string> ChangeLog::update(const std::vector<StationRow>& rows,
                                           std::chrono::steady_clock::time_point now) {
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        const auto cells = CellsOf(row);
        std::string texts =
            Joined({cells.state, cells.instrument, cells.file, cells.outcome}, "\n");
        const dialog::ProgressLogRule::Bar file[] = {{0, row.fileSize, row.bytesSent}};
        if (!logged_[row.comNumber].Due(texts, file, now)) continue;
        lines.push_back(PortName(row.comNumber) + ": " +
                        Joined({cells.state, cells.instrument, cells.file, cells.bar,
                                cells.remaining, cells.outcome},
                               kColumnGap));
    }
    return lines;
}

int StationExitStatus(const std::vector<StationRow>& rows) {
    return !rows.empty() && std::all_of(rows.begin(), rows.end(), Completed) ? 0 : 255;
}

std::string SummaryText(const StationRequest& request, const std::vector<StationRow>& rows,
                        std::string_view interrupted) {
    const auto completed = std::count_if(rows.begin(), rows.end(), Completed);
    std::string text = std::to_string(completed) + " of " + std::to_string(rows.size()) +
                       (rows.size() == 1 ? " load" : " loads") + " completed.\n";
    if (!interrupted.empty()) {
        text += "The run was interrupted by " + platform::Printable(StopText(interrupted)) +
                ": the loads still running were stopped.\n";
    }
    std::vector<int> again;
    for (const auto& row : rows) {
        if (Completed(row)) continue;
        again.push_back(row.comNumber);
        text += PortName(row.comNumber) +
                (row.device.empty() ? "" : " (" + platform::Printable(row.device) + ")") + ": " +
                (Interrupted(row) ? "interrupted: " : "") + Message(row) + "\n";
        for (const auto& message : row.messages) text += "  " + MessageLine(row, message) + "\n";
    }
    const auto unrecorded = std::count_if(rows.begin(), rows.end(), RecordNotWritten);
    if (unrecorded > 0) {
        text += "WARNING: " + std::to_string(unrecorded) + " of " + std::to_string(rows.size()) +
                (rows.size() == 1 ? " load record was" : " load records were") +
                " not written (the loads themselves are as above):\n";
        for (const auto& row : rows) {
            if (RecordNotWritten(row)) text += "  " + MessageLine(row, row.recordFailure) + "\n";
        }
    }
    if (again.empty()) return text;
    text += "To load these ports again:\n";
    text += std::string(kProgramName);
    if (request.fast) text += " " + ShellWord(request.firstArgument);
    text += " " + PortListText(std::move(again)) + " " + ShellWord(request.keyword) + "\n";
    return text;
}

// The keys:
//   form               "fast" (Q[2|3] PORTS MODEL) or "plain" (PORTS MODEL)
//   revision_argument  the fast form's first argument as typed ("Q2"); null in the plain form
//   keyword            the model keyword
//   loads, completed   how many loads the station made, and how many of them completed
//   exit_status        the station's own: 0 when every load completed, else 255
//   interrupted        what ended the run before its loads did: "SIGINT", "SIGTERM", "SIGHUP",
//                      on Windows "CTRL_C_EVENT", "CTRL_BREAK_EVENT", "CTRL_CLOSE_EVENT";
//                      "window"; null when nothing did
//   records_not_written  how many loads' records could not be written
//   ports              one object per port, in the order of the port list:
//     com_number       the COM number
//     device           the device behind it ("ttyUSB0", "pts/3"); null when none
//     completed        whether its load completed
//     outcome          the message the single program shows for the load's end, its lines
//                      apart; null when the load did not end
//     exit_status      the exit status the single program would have left: 0, or 255 (-1 on
//                      Windows)
//     duration         how long the load took, in seconds, to the millisecond
//     interrupted      what stopped the load before it completed, as above; null when nothing did
//     reason           why the port did not open, as standard error said it; null when it opened
//     messages         every line the load wrote to standard error, as written
//     record_error     the line that says the load's record was not written; null when it was
std::string SummaryJson(const StationRequest& request, const std::vector<StationRow>& rows,
                        std::string_view interrupted) {
    auto textOrNull = [](std::string_view text) {
        return text.empty() ? Json(nullptr) : Json(text);
    };
    Json ports = Json::array();
    for (const auto& row : rows) {
        ports.push_back({
            {"com_number", row.comNumber},
            {"device", row.device.empty() ? Json(nullptr) : Json(row.device)},
            {"completed", Completed(row)},
            {"outcome", Ended(row) ? Json(row.outcome) : Json(nullptr)},
            {"exit_status", PortExitStatus(row)},
            {"duration", std::round(row.seconds * 1000) / 1000},
            {"interrupted", Interrupted(row) ? Json(row.interrupted) : Json(nullptr)},
            {"reason", textOrNull(row.portReason)},
            {"messages", row.messages},
            {"record_error", textOrNull(row.recordFailure)},
        });
    }
    Json summary{
        {"form", request.fast ? "fast" : "plain"},
        {"revision_argument", request.fast ? Json(request.firstArgument) : Json(nullptr)},
        {"keyword", request.keyword},
        {"loads", rows.size()},
        {"completed", std::count_if(rows.begin(), rows.end(), Completed)},
        {"exit_status", StationExitStatus(rows)},
        {"interrupted", textOrNull(interrupted)},
        {"records_not_written", std::count_if(rows.begin(), rows.end(), RecordNotWritten)},
        {"ports", ports},
    };
    // A device or file name that is not UTF-8 is written with replacement characters rather
    // than not at all.
    return summary.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vantrel::station
