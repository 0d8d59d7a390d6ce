#pragma once

#include <chrono>
#include <cstdint>

namespace vantrel::platform {

// The calendar clock and the sleeps that a load relies on. Protocol time limits count whole
// calendar seconds; short pauses are sleeps. Tests build loads on a fake.
class Clock {
public:
    virtual ~Clock() = default;
    // Whole seconds of the calendar time.
    virtual std::int64_t calendarSeconds() = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The real clock of this machine.
Clock& SystemClock();

// The clock a program's loads run on, defined by the program: program_clock.cpp, the real
// clock, in every program that is shipped.
Clock& ProgramClock();

}  // namespace vantrel::platform
