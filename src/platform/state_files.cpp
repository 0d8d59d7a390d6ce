/*
 * Names the program's state directory, walks a text's lines from the last to the first, and
 * formats the current time. The walk reads fixed-size chunks backwards through a caller's function
 * and passes each finished line to a callback, which can end it early. The functions share no
 * state, and none of them creates a file or directory.
 */
#include "platform/state_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/lines_from_end.h"

namespace vantrel::platform {

std::optional<std::filesystem::path> StateDirectory() {
    auto state = UserStateDirectory();
    if (!state) return std::nullopt;
    return *state / "vantrel-bootloader";
}

int LinesFromEnd(std::uint64_t size, std::size_t longestLine, const ReadAt& read,
                 const std::function<bool(std::optional<std::string_view>)>& line) {
    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<char> chunk(kChunk);
    // The end of the line being gathered, read before what precedes it.
    std::string current;
    bool overlong = false;
    std::uint64_t position = size;
    bool atEnd = true;
    bool wanted = true;
    while (wanted && position > 0) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(position, kChunk));
        position -= count;
        if (int error = read(position, chunk.data(), count); error != 0) return error;
        std::string_view rest(chunk.data(), count);
        // The newline that ends the file ends its last line; it starts no line of its own.
        if (atEnd && rest.back() == '\n') rest.remove_suffix(1);
        atEnd = false;
        for (;;) {
            const auto newline = rest.rfind('\n');
            const auto piece = newline == std::string_view::npos ? rest : rest.substr(newline + 1);
            // Once a line is too long its text is dropped and further pieces are skipped until the
            // newline before it, which keeps memory bounded. A line of exactly `longestLine` bytes
            // still passes.
            if (!overlong && current.size() + piece.size() > longestLine) {
                overlong = true;
                current.clear();
            }
            // Pieces arrive back to front, so each goes before what is already held.
            if (!overlong) current.insert(0, piece);
            if (newline == std::string_view::npos) break;
            // The view points into `current`, which is cleared next; a callback that keeps the
            // line must copy it. For "a\nb\n" this passes "b", and "a" follows after the loop.
            wanted = line(overlong ? std::nullopt : std::optional<std::string_view>(current));
            current.clear();
            overlong = false;
            if (!wanted) break;
            rest = rest.substr(0, newline);
        }
    }
    // The first line of the file has no newline before it.
    if (wanted && !atEnd) line(overlong ? std::nullopt : std::optional<std::string_view>(current));
    return 0;
}

std::string UtcTimestamp() {
    using namespace std::chrono;
    // Rounded down to milliseconds first, so that the subseconds below are a count from 0 to 999
    // and fit the three digits.
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char text[96];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

}  // namespace vantrel::platform
