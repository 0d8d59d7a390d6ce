#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instrument_protocol.h"
#include "line_log.h"

// vantrel-sim: the instrument on a pseudo-terminal, for tests, demos and anyone without
// hardware. The host program finds it as COM<N> through the link <portDirectory>/com<N>.
namespace vantrel::sim {

struct InstrumentConfig {
    // Where the link com<N> goes. Empty: $VANTREL_PORT_DIR, else ~/.vantrel/ports.
    std::filesystem::path portDirectory;
    unsigned comNumber = 1;

    // The protocol: handshake reply (nullopt: silent), erase delay, faults, checksum override.
    std::optional<std::uint8_t> handshakeReply = protocol::kReplyHardwareRev03;
    std::chrono::milliseconds eraseDelay{20};
    std::vector<ReplyFault> replyFaults;
    std::vector<LineFault> lineFaults;
    std::optional<std::uint16_t> checksumWord;

    // The files of the load in the order the host sends them: loader image first, then the
    // firmware images. Empty: the instrument answers the handshake and nothing else.
    std::vector<std::filesystem::path> fileSet;

    // 0: take bytes as fast as they come. 1: no faster than the line would carry them (the
    // host's baud / 10 bytes a second); 10: ten times that, and so on.
    double pacing = 0;

    // The line log as a text file, one line a byte or event. Empty: none.
    std::filesystem::path lineLogPath;
    // Keep the line log in memory for lineLog(); a program running long loads may not want
    // to.
    bool keepLineLog = true;
};

// A snapshot of the instrument's progress, for waits.
struct InstrumentStatus {
    std::size_t bytesReceived = 0;
    std::size_t bytesSent = 0;
    std::size_t findings = 0;
    int loadsFinished = 0;
    std::optional<LoadEnd> lastEnd;
    bool hungUp = false;
    bool running = false;
};

// The default port directory: $VANTREL_PORT_DIR, else ~/.vantrel/ports.
std::filesystem::path DefaultPortDirectory();

// One thread reads the pty master and answers. It reads bytes as soon as they come, also
// when paced (pacing holds the host's output, as flow control would, rather than leaving
// bytes unread), and tags each with the line speed the host has set at that moment. The
// accessors are thread-safe and see a byte together with what it did: its findings, the
// end of a load, a hang-up.
class SimulatedInstrument {
public:
    explicit SimulatedInstrument(InstrumentConfig config);
    ~SimulatedInstrument();
    SimulatedInstrument(const SimulatedInstrument&) = delete;
    SimulatedInstrument& operator=(const SimulatedInstrument&) = delete;

    // Reads the file set, opens the pty, links it and starts answering. False with error()
    // saying why.
    bool start();
    // Stops answering, closes the pty and removes the link (if it still points at this pty).
    // Closing the pty throws away what the host has not read yet: with `unreadLimit`, the pty
    // stays open until the host has read every byte sent, or for that long at most (a run that
    // ends with its load, whose last reply the host is still to read).
    void stop(std::chrono::milliseconds unreadLimit = {});
    const std::string& error() const { return error_; }

    std::filesystem::path slavePath() const { return slavePath_; }
    std::filesystem::path linkPath() const { return linkPath_; }
    const std::vector<Image>& images() const { return images_; }

    std::vector<LineLogEntry> lineLog() const;
    std::vector<std::uint8_t> receivedBytes() const;
    std::vector<std::uint8_t> sentBytes() const;
    std::vector<Finding> findings() const;
    InstrumentStatus status() const;

    // Waits until the condition holds on the status (checked at once and after every change),
    // or the time-out has run out. True when it holds.
    bool waitUntil(const std::function<bool(const InstrumentStatus&)>& condition,
                   std::chrono::milliseconds timeout) const;
    bool waitForBytesReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForLoadsFinished(int count, std::chrono::milliseconds timeout) const;

private:
    struct Incoming {
        std::uint8_t byte;
        std::uint32_t baud;
        bool framed;  // the host's frame was 8N1 without hardware flow control
        std::chrono::steady_clock::time_point arrived;
    };
    struct Outgoing {
        std::chrono::steady_clock::time_point due;
        std::uint8_t byte;
        Role role;
        std::int32_t image;
        std::optional<LoadEnd> finishesLoad;  // the load ends once this byte has gone out
    };

    bool openPty();
    bool makeLink();
    void run();
    void takeByte(const Incoming& incoming, std::chrono::steady_clock::time_point at);
    void sendDue(std::chrono::steady_clock::time_point now);
    void holdOutput(bool hold);
    void hangUp();
    void record(const LineLogEntry& entry);
    void addFinding(const Finding& finding);
    void finishLoad(LoadEnd end);
    // Makes what the line thread recorded visible to the accessors, all at once: whoever sees
    // a byte sees what it did (its findings, the end of the load, a hang-up).
    void publish();
    std::chrono::microseconds sinceStart(std::chrono::steady_clock::time_point at) const;
    // The line speed the host has set now; after a hang-up, that of the last byte taken.
    std::uint32_t lineBaud() const;

    InstrumentConfig config_;
    std::vector<Image> images_;
    std::string error_;
    std::filesystem::path slavePath_;
    std::filesystem::path linkPath_;
    std::chrono::steady_clock::time_point started_;

    int master_ = -1;
    int ownSlave_ = -1;  // keeps the pty alive while the host has its end closed
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    // The line thread's own state.
    std::optional<InstrumentProtocol> protocol_;
    std::vector<Outgoing> outgoing_;  // ordered by `due`
    std::chrono::steady_clock::time_point stallUntil_{};
    std::uint32_t lastBaud_ = 0;
    bool outputHeld_ = false;
    std::FILE* lineLogFile_ = nullptr;
    struct Unpublished {
        std::vector<LineLogEntry> entries;
        std::vector<Finding> findings;
        std::vector<LoadEnd> loadEnds;
        bool hungUp = false;
    } unpublished_;

    // Shared with the accessors.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<LineLogEntry> lineLog_;
    std::vector<std::uint8_t> received_;
    std::vector<std::uint8_t> sent_;
    std::vector<Finding> findings_;
    InstrumentStatus status_;
};

}  // namespace vantrel::sim
