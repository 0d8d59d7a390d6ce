// The real vantrel-station against several simulated instruments, each on a pty of its own,
// without a terminal or a display: the command line in; the bytes on each line, the summary and
// the exit status out. The tests' build of the program has a calendar clock 10 times fast.
#include <sys/file.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "link/protocol.h"
#include "program_run.h"
#include "simulated_instrument.h"
#include "support/working_directory.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kRunLimit = 60s;
constexpr int kFailureStatus = 255;

const std::vector<std::string> kAllk6mRevision02 = {
    "Revision02/NV_PROG.AXF", "Revision02/MORVNK6M.AXF", "Revision02/SIGPROC1.AXF",
    "Revision02/GATEARR.AXF", "Revision02/INIT.AXF",     "Revision02/RF_A1B2.AXF",
    "Revision02/KDX00001.AXF"};

class StationRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantrel-station-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(work());
        fs::create_directories(ports());
        fs::create_directories(state());
        std::uint8_t seed = 0;
        for (const auto& path : kAllk6mRevision02) {
            auto bytes = test::WorkingDirectory::Content(1500 + 200 * images_.size(), ++seed);
            auto file = work() / path;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            images_.push_back(std::move(bytes));
        }
    }
    void TearDown() override {
        for (auto& instrument : instruments) instrument->stop();
        fs::remove_all(root_);
    }

    fs::path work() const { return root_ / "work"; }
    fs::path ports() const { return root_ / "ports"; }
    fs::path state() const { return root_ / "state"; }

    // Instruments of revision 02 as COM1 to COM`count`, expecting the ALLK6M set; `faulty`
    // (a COM number) answers the second erase with a wrong byte.
    void startInstruments(unsigned count, unsigned faulty = 0, int pacing = 0) {
        for (unsigned number = 1; number <= count; ++number) {
            sim::InstrumentConfig config;
            config.portDirectory = ports();
            config.comNumber = number;
            config.handshakeReply = protocol::kReplyHardwareRev02;
            config.pacing = pacing;
            for (const auto& file : kAllk6mRevision02) config.fileSet.push_back(work() / file);
            if (number == faulty) {
                sim::ReplyFault fault;
                fault.step = sim::ReplyStep::EraseAcknowledge;
                fault.image = 2;
                fault.replyByte = 0x41;
                config.replyFaults.push_back(fault);
            }
            instruments.push_back(std::make_unique<sim::SimulatedInstrument>(config));
            ASSERT_TRUE(instruments.back()->start()) << instruments.back()->error();
        }
    }

    std::map<std::string, std::string> environment() const {
        return {{"VANTREL_HEADLESS", "1"}, {"VANTREL_PORT_DIR", ports().string()}, {"XDG_STATE_HOME", state().string()}};
    }

    std::unique_ptr<test::ProgramRun> start(const std::vector<std::string>& arguments) {
        return start(arguments, environment());
    }
    std::unique_ptr<test::ProgramRun> start(const std::vector<std::string>& arguments,
                                            const std::map<std::string, std::string>& environment) {
        return std::make_unique<test::ProgramRun>(VANTREL_STATION_PATH, arguments, work().string(), environment);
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

    // The bytes of a whole fast ALLK6M load.
    Bytes line() const {
        Bytes bytes = {protocol::kHandshake};
        bytes.insert(bytes.end(), images_.front().begin(), images_.front().end());
        bytes.insert(bytes.end(), {protocol::kLinkSpeed, protocol::kSpeedCode57600});
        for (std::size_t i = 1; i < images_.size(); ++i) {
            bytes.insert(bytes.end(), images_[i].begin(), images_[i].end() - 1);
        }
        bytes.insert(bytes.end(), {protocol::kLinkSpeed, protocol::kSpeedCode19200});
        bytes.insert(bytes.end(), {0x09, 0x07, 0x01, 0x01, 0x01});
        return bytes;
    }

    void expectWholeLoad(unsigned number) {
        SCOPED_TRACE("COM" + std::to_string(number));
        auto& instrument = *instruments.at(number - 1);
        const Bytes expected = line();
        instrument.waitForBytesReceived(expected.size(), 5s);
        EXPECT_EQ(instrument.receivedBytes(), expected);
        EXPECT_TRUE(instrument.findings().empty()) << sim::Describe(instrument.findings().front());
    }

    // Another program can take the port at once.
    void expectPortFree(unsigned number) {
        int port = ::open((ports() / ("com" + std::to_string(number))).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(port, 0);
        EXPECT_EQ(::flock(port, LOCK_EX | LOCK_NB), 0) << "COM" << number << " is still held";
        ::close(port);
    }

    std::vector<std::string> recordLines() const {
        std::ifstream in(state() / "vantrel-bootloader" / "loads.jsonl");
        std::vector<std::string> lines;
        for (std::string text; std::getline(in, text);) lines.push_back(text);
        return lines;
    }

    std::vector<std::unique_ptr<sim::SimulatedInstrument>> instruments;

private:
    fs::path root_;
    std::vector<Bytes> images_;
};

TEST_F(StationRun, LoadsFourInstrumentsSideBySide) {
    startInstruments(4);

    auto outcome = run({"Q2", "1-4", "ALLK6M", "--json", (work() / "summary.json").string()});

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    for (unsigned number = 1; number <= 4; ++number) expectWholeLoad(number);
    EXPECT_NE(outcome.output.find("4 of 4 loads completed."), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("vantrel-station Q2"), std::string::npos) << outcome.output;
    EXPECT_EQ(recordLines().size(), 4u);
}

TEST_F(StationRun, AWrongAcknowledgementFailsOnePortAndNamesIt) {
    startInstruments(4, 3);
    const auto json = work() / "summary.json";

    auto outcome = run({"Q2", "1-4", "ALLK6M", "--json", json.string()});

    EXPECT_EQ(outcome.status, kFailureStatus) << outcome.output;
    for (unsigned number : {1u, 2u, 4u}) expectWholeLoad(number);
    EXPECT_NE(outcome.output.find("3 of 4 loads completed."), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("COM3 (pts/"), std::string::npos) << outcome.output;
    // The last line loads the failed port again.
    EXPECT_NE(outcome.output.find("vantrel-station Q2 3 ALLK6M\n"), std::string::npos) << outcome.output;
    for (unsigned number = 1; number <= 4; ++number) expectPortFree(number);
    std::ifstream in(json);
    const auto summary = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(summary.is_discarded());
    EXPECT_NE(summary.dump().find("\"exit_status\":255"), std::string::npos) << summary.dump();
}

// A port list that is not one is refused before any port opens.
TEST_F(StationRun, ABadPortListIsRefusedBeforeAnyPortOpens) {
    startInstruments(2);
    for (const auto& list : {"0-2", "1-x", "1,,2", "2-1", "1,1", "257", ""}) {
        SCOPED_TRACE(list);
        auto outcome = run({"Q2", list, "ALLK6M"});
        EXPECT_EQ(outcome.status, kFailureStatus);
        EXPECT_NE(outcome.output.find("vantrel-station: "), std::string::npos) << outcome.output;
    }
    for (auto& instrument : instruments) EXPECT_TRUE(instrument->receivedBytes().empty());
}

// Ctrl-C ends every load at its next block as aborted, frees every port, and exits 255.
TEST_F(StationRun, AnInterruptEndsEveryLoadAndFreesEveryPort) {
    startInstruments(2, 0, 1);  // paced at the line's rate: the loads are still running
    auto program = start({"Q2", "1,2", "ALLK6M"});
    for (auto& instrument : instruments) {
        ASSERT_TRUE(instrument->waitForBytesReceived(1 + 1500 + 2 + 500, 30s)) << program->output();
    }
    program->signal(SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    int status = program->finish(kRunLimit);

    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
    EXPECT_EQ(status, kFailureStatus) << program->output();
    EXPECT_NE(program->output().find("0 of 2 loads completed."), std::string::npos) << program->output();
    for (unsigned number = 1; number <= 2; ++number) expectPortFree(number);
    EXPECT_EQ(recordLines().size(), 2u);
}

// With a display the table is a window; it stays once the loads have ended, until it is closed
// (here by a signal, which then stops nothing).
TEST_F(StationRun, TheWindowStaysOnceTheLoadsHaveEndedUntilItIsClosed) {
    startInstruments(2);
    auto environment = this->environment();
    environment.erase("VANTREL_HEADLESS");
    environment["QT_QPA_PLATFORM"] = "offscreen";

    auto program = start({"Q2", "1-2", "ALLK6M"}, environment);
    for (auto& instrument : instruments) ASSERT_TRUE(instrument->waitForLoadsFinished(1, 30s)) << program->output();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program->running()) << program->output();
    program->signal(SIGTERM);
    int status = program->finish(kRunLimit);

    EXPECT_EQ(status, 0) << program->output();
    EXPECT_NE(program->output().find("2 of 2 loads completed."), std::string::npos) << program->output();
    for (unsigned number = 1; number <= 2; ++number) expectWholeLoad(number);
}

}  // namespace
}  // namespace vantrel
