// Linked into the end-to-end tests' build of the program in place of program_clock.cpp, never
// into the program that is installed: the calendar clock and the sleeps run
// VANTREL_TEST_CLOCK_SCALE times fast, so that the protocol's 60-second limits pass in seconds.
// The tty's own time-outs stay real.
#include "platform/clock.h"
#include "support/scaled_clock.h"

namespace vantrel::platform {

Clock& ProgramClock() {
    static test::ScaledClock fastClock(VANTREL_TEST_CLOCK_SCALE);
    return fastClock;
}

}  // namespace vantrel::platform
