#pragma once

#include <cstdint>
#include <sstream>
#include <stop_token>

#include "job/load_job.h"
#include "link/load_context.h"
#include "link/load_observer.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "support/fake_clock.h"
#include "support/scripted_instrument.h"

namespace vantrel::test {

// A load's context around a device and a clock that the test chooses: a port on the device,
// a job record, the observers the test adds, a stop of its own and a stream that collects what
// the load says on standard error. The test hands `load` to the functions of a load, on its
// own thread.
struct LoadOnDevice {
    LoadOnDevice(platform::SerialDevice& device, platform::Clock& clock)
        : port(device), load{port, job, clock, observers, stop.get_token(), err} {}
    LoadOnDevice(const LoadOnDevice&) = delete;
    LoadOnDevice& operator=(const LoadOnDevice&) = delete;

    SerialPort port;
    JobRecord job;
    LoadObserverFanOut observers;
    std::stop_source stop;
    std::ostringstream err;
    LoadContext load;
};

// The fake clock and the scripted instrument of a load in memory.
struct ScriptedLine {
    explicit ScriptedLine(std::int64_t startMilliseconds) : clock(startMilliseconds) {}

    FakeClock clock;
    ScriptedInstrument instrument{clock};
};

// One load in memory: a fake clock that starts `startMilliseconds` past a whole second, a
// scripted instrument, and the load's context on them.
struct LoadBench : ScriptedLine, LoadOnDevice {
    explicit LoadBench(std::int64_t startMilliseconds = 0)
        : ScriptedLine(startMilliseconds), LoadOnDevice(instrument, clock) {}
};

}  // namespace vantrel::test
