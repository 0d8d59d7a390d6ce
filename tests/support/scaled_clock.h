#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/clock.h"

namespace vantrel::test {

// A calendar clock that runs `factor` times faster than real time, with sleeps shortened
// alike: loads over a real tty keep every step and limit, but a 60-second limit passes in
// seconds. The tty's own one-second time-outs stay real.
class ScaledClock final : public platform::Clock {
public:
    explicit ScaledClock(int factor) : factor_(factor) {}
    ScaledClock(const ScaledClock&) = delete;
    ScaledClock& operator=(const ScaledClock&) = delete;

    std::int64_t calendarSeconds() override {
        auto elapsed = std::chrono::steady_clock::now() - start_;
        return 1'700'000'000 + std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() *
                                   factor_ / 1000;
    }
    void sleep(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(std::chrono::microseconds(duration) / factor_);
    }

private:
    const int factor_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace vantrel::test
