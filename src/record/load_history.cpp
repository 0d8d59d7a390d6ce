/*
 * Turns stored load records, one JSON object per line, into a text table. The current file is read
 * backwards and then the one before it, and each new row goes to the front of a deque, so the rows
 * end up oldest first without sorting. Output begins only after reading has finished, because the
 * column widths depend on all the rows, and a read failure is returned with nothing printed.
 */
#include "record/load_history.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/load_outcome.h"
#include "platform/printable_text.h"
#include "platform/state_files.h"
#include "record/recorded_load.h"

namespace vantrel::record {
namespace {

using Json = nlohmann::json;
using Row = std::array<std::string, 6>;

// A line longer than any record is damage, and is passed over without being held.
constexpr std::size_t kLongestRecord = 1024 * 1024;

std::string Text(const Json& record, const char* key) {
    auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// "2026-12-16T07:48:16.123Z" as "2026-12-16 07:48:16".
std::string ShownTime(std::string time) {
    // The length check also keeps index 10 in range; a shorter text, such as the empty one for a
    // missing key, is returned unchanged.
    if (time.size() >= 19) {
        time.resize(19);
        time[10] = ' ';
    }
    return time;
}

std::string Revision(const Json& record) {
    auto revision = record.find("revision");
    if (revision == record.end() || !revision->is_object()) return "-";
    // The revision the load used wins over the one supplied. A JSON null or a missing key comes
    // back from Text as an empty string, so the next key is tried.
    for (const char* key : {"used", "supplied"}) {
        if (auto text = Text(*revision, key); !text.empty()) return text;
    }
    return "-";
}

std::string Duration(const Json& record) {
    auto duration = record.find("duration");
    if (duration == record.end() || !duration->is_number()) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", duration->get<double>());
    return text;
}

}  // namespace

std::optional<std::string> PrintHistory(std::ostream& out,
                                        const std::filesystem::path& stateDirectory,
                                        std::size_t count) {
    const platform::PrivateDirectory state(stateDirectory, false);
    // A directory that is not open but reports no failure counts as an empty history: the loop
    // stops at once and the "No load recorded" line is printed.
    if (!state.isOpen() && !state.failure().empty()) return state.failure();
    std::deque<Row> rows;
    std::size_t damaged = 0;
    // The newest records first, from the end of the current file and then of the one before.
    const std::string current = RecordsFile(stateDirectory).filename().string();
    for (const std::string& file : {current, current + ".1"}) {
        if (!state.isOpen() || rows.size() >= count) break;
        auto failure =
            state.readLinesFromEnd(file, kLongestRecord, [&](std::optional<std::string_view> line) {
                // Parsing runs with exceptions off, so malformed text gives a discarded value and
                // a line that was not held gives null. Neither is an object, so one test catches
                // both. Damaged lines do not use up the requested count.
                Json record =
                    line ? Json::parse(line->begin(), line->end(), nullptr, false) : Json();
                if (!record.is_object()) {
                    ++damaged;
                    return true;
                }
                rows.push_front({ShownTime(Text(record, "started")), Text(record, "port"),
                                 Text(record, "keyword"), Revision(record),
                                 OutcomeOnOneLine(Text(record, "outcome")), Duration(record)});
                // Replaced before the widths are measured, so that they fit the text actually
                // printed.
                for (auto& field : rows.front()) field = platform::Printable(field);
                return rows.size() < count;
            });
        if (failure) return failure;
    }
    const std::string skipped = damaged == 0
                                    ? ""
                                    : "Skipped " + std::to_string(damaged) + " damaged line" +
                                          (damaged == 1 ? "" : "s") + ".\n";
    if (rows.empty()) {
        out << "No load recorded in " << RecordsFile(stateDirectory).string() << ".\n" << skipped;
        return std::nullopt;
    }
    rows.push_front({"TIME (UTC)", "PORT", "KEYWORD", "REVISION", "OUTCOME", "DURATION"});
    std::array<std::size_t, 6> widths{};
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            // Pads to the column width plus two spaces: "ABC" in a column 7 wide gets 7 - 3 + 2 =
            // 6. The last column gets no padding, so lines have no added trailing spaces.
            if (column + 1 < row.size()) line.append(widths[column] - row[column].size() + 2, ' ');
        }
        out << line << "\n";
    }
    out << skipped;
    return std::nullopt;
}

}  // namespace vantrel::record
