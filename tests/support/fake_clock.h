#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace vantrel::test {

// A calendar clock that moves only when the code under test sleeps or waits.
class FakeClock final : public platform::Clock {
public:
    // The calendar second at which the fake time starts.
    static constexpr std::int64_t kOrigin = 1'700'000'000;

    explicit FakeClock(std::int64_t startMilliseconds = 0) : milliseconds_(startMilliseconds) {}
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    std::int64_t calendarSeconds() override { return kOrigin + milliseconds_ / 1000; }
    void sleep(std::chrono::milliseconds duration) override { milliseconds_ += duration.count(); }

    // Milliseconds since the fake start.
    std::int64_t now() const { return milliseconds_; }
    void advance(std::chrono::milliseconds duration) { milliseconds_ += duration.count(); }

private:
    std::atomic<std::int64_t> milliseconds_;
};

}  // namespace vantrel::test
