/*
 * Backs Clock with the system's calendar time, which may jump when the date is set, and with
 * thread sleeps; one instance, built on first use, serves all callers.
 */
#include "platform/clock.h"

#include <ctime>
#include <thread>

namespace vantrel::platform {
namespace {

class RealClock final : public Clock {
public:
    std::int64_t calendarSeconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& SystemClock() {
    static RealClock clock;
    return clock;
}

}  // namespace vantrel::platform
