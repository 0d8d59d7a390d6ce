#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "platform/serial_device.h"

namespace vantrel::test {

// An instrument on an in-memory line. It answers written bytes through `respond`, and logs
// everything the program does to the line as "<fake ms> <event>", so that a test reads as
// the story on the line. A silent read takes the whole one-second time-out of fake time.
class ScriptedInstrument final : public platform::SerialDevice {
public:
    explicit ScriptedInstrument(FakeClock& clock) : clock_(clock) {}
    ScriptedInstrument(const ScriptedInstrument&) = delete;
    ScriptedInstrument& operator=(const ScriptedInstrument&) = delete;

    // The answer to each byte written; bytes returned are queued for reading.
    std::function<std::vector<std::uint8_t>(std::uint8_t written)> respond = [](std::uint8_t) {
        return std::vector<std::uint8_t>{};
    };
    platform::OpenResult openResult = platform::OpenResult::Opened;
    // The device an open opens (nothing is opened: the line is in memory), and why one that
    // fails does not.
    std::string device = "/dev/ttyUSB0";
    std::string failure =
        "COM1: /dev/ttyUSB0 is in use by another program. Close it and start the load again.";
    // Each write takes at most the front count (then it is dropped) and times out after it.
    std::deque<std::size_t> writeLimits;
    // From then on every write fails at once and every read after its time-out, as on a
    // device that has gone away.
    bool hungUp = false;
    // Called at the start of every write, as the program hands bytes to the line.
    std::function<void()> beforeWrite = [] {};
    // Called at the start of every read, as the program waits for a byte.
    std::function<void()> beforeRead = [] {};

    std::vector<std::string> events;
    std::vector<std::uint8_t> written;  // every byte that went out
    std::uint32_t baudRate = 0;
    int lineErrorClears = 0;

    platform::OpenResult open(std::string_view comName) override {
        log("open " + std::string(comName));
        if (openResult == platform::OpenResult::Opened) open_ = true;
        return openResult;
    }
    void close() override {
        log("close");
        open_ = false;
    }
    bool isOpen() const override { return open_; }
    std::string openedDevice() const override { return open_ ? device : ""; }
    std::string openFailure() const override {
        return openResult == platform::OpenResult::Opened ? "" : failure;
    }
    void applyLoaderSettings(std::uint32_t rate) override {
        baudRate = rate;
        log("settings " + std::to_string(rate));
    }
    void drain() override { log("drain"); }
    void setBaudRate(std::uint32_t rate) override {
        baudRate = rate;
        log("baud " + std::to_string(rate));
    }
    void setQueueSizes(std::size_t in, std::size_t out) override {
        log("queues " + std::to_string(in) + " " + std::to_string(out));
    }
    void setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override {
        log("timeouts " + std::to_string(read.count()) + " " + std::to_string(write.count()));
    }
    void purge(bool input, bool output) override {
        if (input) pending_.clear();
        log(std::string("purge") + (input ? " in" : "") + (output ? " out" : ""));
    }
    void clearLineErrors() override { ++lineErrorClears; }

    platform::Transfer write(std::span<const std::uint8_t> bytes) override {
        beforeWrite();
        if (hungUp) {
            log("write failed");
            return {0, platform::TransferStatus::Disconnected};
        }
        std::size_t count = bytes.size();
        bool limited = !writeLimits.empty() && writeLimits.front() < count;
        if (!writeLimits.empty()) {
            count = std::min(count, writeLimits.front());
            writeLimits.pop_front();
        }
        log(bytes.size() == 1 ? "write " + Hex(bytes[0]) : "write [" + std::to_string(count) + "]");
        for (std::size_t i = 0; i < count; ++i) {
            written.push_back(bytes[i]);
            for (auto answer : respond(bytes[i])) pending_.push_back(answer);
        }
        if (limited) {
            clock_.advance(std::chrono::milliseconds(1000));
            return {count, platform::TransferStatus::TimedOut};
        }
        return {count, platform::TransferStatus::Done};
    }

    platform::Transfer read(std::span<std::uint8_t> into) override {
        beforeRead();
        if (hungUp) {
            clock_.advance(std::chrono::milliseconds(1000));
            log("read failed");
            return {0, platform::TransferStatus::Disconnected};
        }
        if (pending_.empty()) {
            clock_.advance(std::chrono::milliseconds(1000));
            log("read -");
            return {0, platform::TransferStatus::TimedOut};
        }
        into[0] = pending_.front();
        pending_.pop_front();
        log("read " + Hex(into[0]));
        return {1, platform::TransferStatus::Done};
    }

    static std::string Hex(std::uint8_t byte) {
        char text[3];
        std::snprintf(text, sizeof text, "%02X", byte);
        return text;
    }

private:
    void log(const std::string& what) {
        events.push_back(std::to_string(clock_.now()) + " " + what);
    }

    FakeClock& clock_;
    bool open_ = false;
    std::deque<std::uint8_t> pending_;
};

}  // namespace vantrel::test
