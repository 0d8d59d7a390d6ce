#include "platform/clock.h"

#include <ctime>
#include <thread>

namespace vantrel::platform {
namespace {

// The real clock, whatever the environment holds: only a test build installs another.
class SystemClock final : public Clock {
public:
    std::int64_t calendarSeconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

SystemClock systemClock;
Clock* installedClock = nullptr;

}  // namespace

Clock& CurrentClock() { return installedClock != nullptr ? *installedClock : systemClock; }

void InstallClock(Clock* clock) { installedClock = clock; }

}  // namespace vantrel::platform
