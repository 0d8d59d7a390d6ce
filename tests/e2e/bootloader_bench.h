#pragma once
// The bench of the end-to-end tests of vantrel-bootloader: a working directory, a port
// directory and state of the test's own, the simulated instrument on a pty linked as a COM port,
// and the program run headless with its output and exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "program_run.h"
#include "simulated_instrument.h"
#include "support/firmware_sets.h"
#include "support/instrument_start.h"
#include "support/temporary_directory.h"
#include "support/working_directory.h"

namespace vantrel::test {

// A POSIX parent sees the exit status -1 as 255.
constexpr int kFailureStatus = 255;
constexpr const char* kCaption = "Vantrel Bootloader: ";
constexpr const char* kCannotInitialise = "\nCannot initialise communications with test-set";

class BootloaderBench : public ::testing::Test {
protected:
    // `command`: the program, and the arguments that come before the command line's own.
    explicit BootloaderBench(std::vector<std::string> command) : command_(std::move(command)) {}

    using Bytes = std::vector<std::uint8_t>;

    void SetUp() override {
        std::filesystem::create_directories(work());
        std::filesystem::create_directories(ports());
        std::filesystem::create_directories(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        std::filesystem::create_directories(state());
    }
    void TearDown() override {
        if (instrument) instrument->stop();
    }

    std::filesystem::path work() const { return root_.path() / "work"; }
    std::filesystem::path ports() const { return root_.path() / "ports"; }
    std::filesystem::path runtime() const { return root_.path() / "run"; }
    std::filesystem::path state() const { return root_.path() / "state"; }

    // Writes an image file below the working directory and returns its bytes.
    Bytes image(const std::string& path, std::size_t size) {
        auto bytes = WorkingDirectory::Content(size, static_cast<std::uint8_t>(++seed_));
        auto file = work() / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    // Writes the ALLK6M set of revision 02 with small images; returns their bytes, loader first.
    std::vector<Bytes> allk6mRevision02() {
        std::vector<Bytes> images;
        for (const auto& path : kAllk6mRevision02)
            images.push_back(image(path, 1500 + 200 * images.size()));
        return images;
    }

    // The instrument as COM1 (or `comNumber`), expecting these files in this order.
    void startInstrument(const std::vector<std::string>& files, sim::InstrumentConfig config = {},
                         unsigned comNumber = 1) {
        StartInstrument(instrument, std::move(config), ports(), comNumber, work(), files);
    }

    std::map<std::string, std::string> environment() const {
        return {{"VANTREL_HEADLESS", "1"},
                {"VANTREL_PORT_DIR", ports().string()},
                {"XDG_RUNTIME_DIR", runtime().string()},
                {"XDG_STATE_HOME", state().string()}};
    }

    std::unique_ptr<ProgramRun> start(const std::vector<std::string>& arguments) {
        std::vector<std::string> all(command_.begin() + 1, command_.end());
        all.insert(all.end(), arguments.begin(), arguments.end());
        return std::make_unique<ProgramRun>(command_.front(), all, work().string(), environment());
    }

    struct Outcome {
        int status;
        std::string output;
    };
    Outcome run(const std::vector<std::string>& arguments) {
        auto program = start(arguments);
        int status = program->finish(kRunLimit);
        return {status, program->output()};
    }

    // What the instrument has received once `count` bytes have come through (the program may
    // end before the instrument has read its last byte).
    Bytes received(std::size_t count) {
        instrument->waitForBytesReceived(count, std::chrono::seconds(5));
        return instrument->receivedBytes();
    }

    static std::string Box(const std::string& text) { return kCaption + text + "\n"; }

    std::unique_ptr<sim::SimulatedInstrument> instrument;

private:
    std::vector<std::string> command_;
    TemporaryDirectory root_{"vantrel-e2e"};
    int seed_ = 0;
};

// The instrument of hardware revision 02.
inline sim::InstrumentConfig Revision02() {
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    return config;
}

// An instrument that answers the handshake with `reply`, or not at all.
inline sim::InstrumentConfig Handshake(std::optional<std::uint8_t> reply) {
    sim::InstrumentConfig config;
    config.handshakeReply = reply;
    return config;
}

// An instrument of revision 02 that acknowledges the erase of the second firmware image with
// `wrongByte`, or not at all.
inline sim::InstrumentConfig EraseReply(std::optional<std::uint8_t> wrongByte) {
    sim::ReplyFault fault;
    fault.step = sim::ReplyStep::EraseAcknowledge;
    fault.image = 2;
    fault.silent = !wrongByte;
    fault.replyByte = wrongByte;
    auto config = Revision02();
    config.replyFaults.push_back(fault);
    return config;
}

}  // namespace vantrel::test
