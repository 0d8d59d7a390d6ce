#include "platform/clock.h"

#include <cstdlib>
#include <ctime>
#include <thread>

namespace vantrel::platform {
namespace {

// VANTREL_CLOCK_SCALE=N, a whole number from 2 to 1000, runs the calendar clock and the
// sleeps N times faster, so that a run of the real program reaches the 60-second limits of
// the protocol in seconds. The tty's own time-outs are not the clock's and stay real.
constexpr long kMaxScale = 1000;

long ScaleFromEnvironment() {
    const char* text = std::getenv("VANTREL_CLOCK_SCALE");
    if (text == nullptr) return 1;
    char* end = nullptr;
    long scale = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || scale < 2 || scale > kMaxScale) return 1;
    return scale;
}

class SystemClock final : public Clock {
public:
    std::int64_t calendarSeconds() override {
        if (scale_ == 1) return static_cast<std::int64_t>(std::time(nullptr));
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start_);
        return startSeconds_ + elapsed.count() * scale_ / 1000;
    }
    void sleep(std::chrono::milliseconds duration) override {
        if (scale_ == 1) {
            std::this_thread::sleep_for(duration);
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(duration) / scale_);
    }

private:
    const long scale_ = ScaleFromEnvironment();
    const std::int64_t startSeconds_ = static_cast<std::int64_t>(std::time(nullptr));
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

SystemClock systemClock;
Clock* installedClock = nullptr;

}  // namespace

Clock& CurrentClock() { return installedClock != nullptr ? *installedClock : systemClock; }

void InstallClock(Clock* clock) { installedClock = clock; }

}  // namespace vantrel::platform
