#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel::dialog {

// When a log (an output that is no terminal, so nothing is redrawn) gets a line of a display
// that shows texts and progress bars: the first time; whenever a text or a bar's range
// changes; when a bar has moved by a tenth of its range since the last line, or has moved at
// all once 5 s have passed since then. A blinking text is passed as last shown, so that a
// blink is no change.
class ProgressLogRule {
public:
    struct Bar {
        std::int64_t lower = 0;
        std::int64_t upper = 0;
        std::int64_t pos = 0;
        bool operator==(const Bar&) const = default;
    };

    // Whether `texts` and `bars` at `now` deserve a line; when they do, they are taken as the
    // last line printed.
    bool Due(const std::string& texts, std::span<const Bar> bars,
             std::chrono::steady_clock::time_point now);

private:
    bool logged_ = false;
    std::string texts_;
    std::vector<Bar> bars_;
    std::chrono::steady_clock::time_point at_{};
};

}  // namespace vantrel::dialog
