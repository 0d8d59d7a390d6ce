/*
 * Compares the current texts and bars with those stored at the last accepted line. The stored
 * state is replaced only when a line is due, so small moves add up until they count.
 */
#include "dialog/progress_log.h"

namespace vantrel::dialog {
namespace {

constexpr std::int64_t kSteps = 10;
constexpr auto kInterval = std::chrono::seconds(5);

std::int64_t Magnitude(std::int64_t value) { return value < 0 ? -value : value; }

}  // namespace

bool ProgressLogRule::Due(const std::string& texts, std::span<const Bar> bars,
                          std::chrono::steady_clock::time_point now) {
    bool print = !logged_ || texts != texts_ || bars.size() != bars_.size();
    for (std::size_t i = 0; !print && i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        const Bar& last = bars_[i];
        if (bar.lower != last.lower || bar.upper != last.upper) {
            print = true;
        } else if (bar.pos != last.pos) {
            // Multiplying avoids a rounded tenth: over a range of 25, a move of 2 gives 20 and
            // waits, a move of 3 gives 30 and prints.
            print = Magnitude(bar.pos - last.pos) * kSteps >= Magnitude(bar.upper - bar.lower) ||
                    now - at_ >= kInterval;
        }
    }
    if (!print) return false;
    logged_ = true;
    texts_ = texts;
    bars_.assign(bars.begin(), bars.end());
    at_ = now;
    return true;
}

}  // namespace vantrel::dialog
