#include "record/load_history.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/state_files.h"
#include "record/recorded_load.h"

namespace vantrel::record {
namespace {

using Json = nlohmann::json;
using Row = std::array<std::string, 6>;

std::string Text(const Json& record, const char* key) {
    auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// "2026-12-16T07:48:16.123Z" as "2026-12-16 07:48:16".
std::string ShownTime(std::string time) {
    if (time.size() >= 19) {
        time.resize(19);
        time[10] = ' ';
    }
    return time;
}

// The box text on one line.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
    }
    return line;
}

std::string Revision(const Json& record) {
    auto revision = record.find("revision");
    if (revision == record.end() || !revision->is_object()) return "-";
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

void PrintHistory(std::ostream& out, const std::filesystem::path& stateDirectory,
                  std::size_t count) {
    std::filesystem::path rotated = RecordsFile(stateDirectory);
    rotated += ".1";
    std::deque<Row> rows;
    for (const auto& file : {rotated, RecordsFile(stateDirectory)}) {
        for (const auto& line : platform::ReadLines(file)) {
            Json record = Json::parse(line, nullptr, false);
            if (!record.is_object()) continue;
            rows.push_back({ShownTime(Text(record, "started")), Text(record, "port"),
                            Text(record, "keyword"), Revision(record),
                            OneLine(Text(record, "outcome")), Duration(record)});
            if (rows.size() > count) rows.pop_front();
        }
    }
    if (rows.empty()) {
        out << "No load recorded in " << RecordsFile(stateDirectory).string() << ".\n";
        return;
    }
    rows.push_front({"TIME", "PORT", "KEYWORD", "REVISION", "OUTCOME", "DURATION"});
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
            if (column + 1 < row.size()) line.append(widths[column] - row[column].size() + 2, ' ');
        }
        out << line << "\n";
    }
}

}  // namespace vantrel::record
