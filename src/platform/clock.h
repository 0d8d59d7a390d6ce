#pragma once

#include <chrono>
#include <cstdint>

namespace vantrel::platform {

// The calendar clock and the sleeps that the load relies on. Protocol time limits
// count whole calendar seconds; short pauses are sleeps. Tests install a fake.
class Clock {
public:
    virtual ~Clock() = default;
    // Whole seconds of the calendar time.
    virtual std::int64_t calendarSeconds() = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The clock every part of the program uses: the system clock unless one is installed.
Clock& CurrentClock();

// Installs a clock in place of the system clock (nullptr restores the system clock).
// Only while no worker thread runs.
void InstallClock(Clock* clock);

}  // namespace vantrel::platform
