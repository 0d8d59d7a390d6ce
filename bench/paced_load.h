#pragma once
// The paced fast load of the load benchmarks: its firmware files, and the line-time minimum that
// the real loads are held against.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "link/protocol.h"

namespace vantrel::bench {

// The "ALLK6M" set of revision 02, small: name and size, loader first.
inline const std::vector<std::pair<std::string, std::size_t>> kPacedLoadFiles = {
    {"NV_PROG.AXF", 4000}, {"MORVNK6M.AXF", 24000}, {"SIGPROC1.AXF", 12000}, {"GATEARR.AXF", 8000},
    {"INIT.AXF", 6000},    {"RF_A1B2.AXF", 5000},   {"KDX00001.AXF", 5000}};

// Writes `size` bytes of content that differs with `seed` to `path`, and the folders above it.
inline void WriteFile(const std::filesystem::path& path, std::size_t size, unsigned seed) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) >> 3);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// The least time a fast load can take on the line: the load's steps replayed on a model line
// that carries each byte in its time at the rate of its phase, with writes that queue behind
// the line, answers that come the moment their request is through (the erase after the
// instrument's delay), every pause at its length and each whole-second wait ending at the
// calendar second that the program's own wait ends at. Only the program's own overhead is left
// out: thread start, opening the port, reading files, waking up.
class LineModel {
public:
    explicit LineModel(double calendarStart) : calendarStart_(calendarStart) {}

    void write(std::size_t bytes) {
        lineFree_ = std::max(lineFree_, now_) + bytes * 10.0 / baud_;
    }
    void pause(double seconds) { now_ += seconds; }
    void waitSeconds(int seconds) {
        now_ = std::floor(calendarStart_ + now_) + seconds - calendarStart_;
    }
    void awaitAnswer(double delay = 0) { now_ = std::max(now_, lineFree_ + delay); }
    void setBaud(std::uint32_t baud) { baud_ = baud; }
    double end() const { return std::max(now_, lineFree_); }

private:
    double calendarStart_;
    double now_ = 0;
    double lineFree_ = 0;
    std::uint32_t baud_ = protocol::kLoaderBaudRate;
};

// The fast load of `files` (name and size, loader first) that starts at the calendar time
// `calendarStart`, against an instrument that acknowledges each erase after `eraseDelay` s.
inline double LineTimeMinimum(const std::vector<std::pair<std::string, std::size_t>>& files,
                              double eraseDelay, double calendarStart) {
    constexpr double kSettle = 0.1;  // the pauses around purges and the erase head
    LineModel line(calendarStart);
    auto linkSpeed = [&](std::uint32_t baud) {
        line.write(2);
        line.waitSeconds(protocol::kSettleSeconds);
        line.setBaud(baud);
        line.pause(kSettle);
        line.waitSeconds(protocol::kSettleSeconds);
        line.pause(kSettle);
    };
    line.pause(2 * kSettle);
    line.write(1);
    line.awaitAnswer();
    line.write(files.front().second);
    line.waitSeconds(protocol::kSettleSeconds);
    linkSpeed(protocol::kFastBaudRate);
    for (std::size_t i = 1; i < files.size(); ++i) {
        line.pause(kSettle);
        line.write(2);
        line.pause(kSettle);
        line.awaitAnswer(eraseDelay);
        line.write(files[i].second - 3);  // the body: neither the head nor the last byte
    }
    linkSpeed(protocol::kLoaderBaudRate);
    line.write(3);
    line.awaitAnswer();
    line.write(1);
    line.awaitAnswer();
    line.waitSeconds(protocol::kSettleSeconds);
    line.write(1);
    return line.end();
}

}  // namespace vantrel::bench
