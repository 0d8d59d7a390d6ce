// The station's command line (arguments separated by NUL bytes) and, when it is accepted, the
// table and the summaries of a run on its ports, as text and as JSON.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "station/station_arguments.h"
#include "station/station_view.h"

namespace {

using namespace vantrel::station;

constexpr std::size_t kMaxArguments = 8;
constexpr std::size_t kTerminalColumns = 80;

std::vector<std::string> SplitArguments(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    if (size == 0) return arguments;
    arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (arguments.size() == kMaxArguments) break;
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    return arguments;
}

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto arguments = SplitArguments(data, size);
    const auto parsed = ParseStationArguments(arguments);
    Check(parsed.value.has_value() == parsed.refusal.empty());
    if (!parsed.value) return 0;

    const StationRequest& request = *parsed.value;
    Check(!request.comNumbers.empty());
    std::vector<bool> seen(257);
    for (int port : request.comNumbers) {
        Check(port >= 1 && port <= 256 && !seen[static_cast<std::size_t>(port)]);
        seen[static_cast<std::size_t>(port)] = true;
    }
    Check(request.keyword.size() <= 79 && request.firstArgument.size() <= 79);

    // Every other port fails at its file named after the keyword, on a device named after the
    // first argument: the texts of the command line reach every output.
    std::vector<StationRow> rows;
    for (int port : request.comNumbers) {
        StationRow row;
        row.comNumber = port;
        row.device = request.firstArgument;
        row.fileIndex = 1;
        row.fileTotal = 1;
        row.fileName = request.keyword;
        const bool failed = rows.size() % 2 == 0;
        row.state = failed ? RowState::Failed : RowState::Completed;
        row.outcome =
            failed ? request.keyword + " file does not exist in specified directory" : "ok";
        row.exitStatus = failed ? 255 : 0;
        rows.push_back(row);
    }
    std::istringstream table(RenderTable(rows, kTerminalColumns));
    std::size_t lines = 0;
    for (std::string line; std::getline(table, line); ++lines)
        Check(line.size() <= kTerminalColumns);
    Check(lines == rows.size() + 1);

    const std::string summary = SummaryText(request, rows);
    Check(summary.find("\nvantrel-station ") != std::string::npos);
    // Whatever the command line held, the summary shows no control character raw.
    for (char c : summary) Check(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F));

    const auto json = nlohmann::json::parse(SummaryJson(request, rows));
    Check(json["loads"] == rows.size());
    Check(json["exit_status"] == 255);
    return 0;
}
