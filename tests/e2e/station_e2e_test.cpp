// The real vantrel-station against several simulated instruments, each on a pty of its own,
// without a terminal or a display: the command line in; the bytes on each line, the summary and
// the exit status out. The tests' build of the program has a calendar clock 10 times fast.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "link/protocol.h"
#include "program_run.h"
#include "simulated_instrument.h"
#include "support/expected_line.h"
#include "support/fake_terminal.h"
#include "support/firmware_sets.h"
#include "support/instrument_start.h"
#include "support/temporary_directory.h"
#include "support/working_directory.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kRunLimit = 60s;
constexpr int kFailureStatus = 255;

using test::kAllk6mRevision02;

class StationRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work());
        fs::create_directories(ports());
        fs::create_directories(state());
        std::uint8_t seed = 0;
        for (const auto& path : kAllk6mRevision02) {
            auto bytes = test::WorkingDirectory::Content(1500 + 200 * images_.size(), ++seed);
            auto file = work() / path;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            images_.push_back(std::move(bytes));
        }
    }
    void TearDown() override {
        for (auto& instrument : instruments) instrument->stop();
    }

    fs::path work() const { return root_.path() / "work"; }
    fs::path ports() const { return root_.path() / "ports"; }
    fs::path state() const { return root_.path() / "state"; }

    // Instruments of revision 02 as COM1 to COM`count`, expecting the ALLK6M set; `faulty`
    // (a COM number) answers the second erase with a wrong byte.
    void startInstruments(unsigned count, unsigned faulty = 0, int pacing = 0) {
        for (unsigned number = 1; number <= count; ++number) {
            sim::InstrumentConfig config;
            config.handshakeReply = protocol::kReplyHardwareRev02;
            config.pacing = pacing;
            if (number == faulty) {
                sim::ReplyFault fault;
                fault.step = sim::ReplyStep::EraseAcknowledge;
                fault.image = 2;
                fault.replyByte = 0x41;
                config.replyFaults.push_back(fault);
            }
            test::StartInstrument(instruments.emplace_back(), config, ports(), number, work(),
                                  kAllk6mRevision02);
        }
    }

    std::map<std::string, std::string> environment() const {
        return {{"VANTREL_HEADLESS", "1"},
                {"VANTREL_PORT_DIR", ports().string()},
                {"XDG_STATE_HOME", state().string()}};
    }

    std::unique_ptr<test::ProgramRun> start(const std::vector<std::string>& arguments) {
        return start(arguments, environment());
    }
    std::unique_ptr<test::ProgramRun> start(
        const std::vector<std::string>& arguments,
        const std::map<std::string, std::string>& environment,
        test::ProgramRun::ErrorOutput errorOutput = test::ProgramRun::ErrorOutput::Captured) {
        return std::make_unique<test::ProgramRun>(VANTREL_STATION_PATH, arguments, work().string(),
                                                  environment, errorOutput);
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

    void expectWholeLoad(unsigned number) {
        SCOPED_TRACE("COM" + std::to_string(number));
        auto& instrument = *instruments.at(number - 1);
        const Bytes expected = test::ExpectedLine(images_, true);
        instrument.waitForBytesReceived(expected.size(), 5s);
        EXPECT_EQ(instrument.receivedBytes(), expected);
        EXPECT_TRUE(instrument.findings().empty()) << sim::Describe(instrument.findings().front());
    }

    // Another program can take the port at once.
    void expectPortFree(unsigned number) {
        int port = ::open((ports() / ("com" + std::to_string(number))).c_str(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK);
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

    // Port `number` leads nowhere: its load cannot open it.
    void linkNowhere(unsigned number) {
        fs::create_symlink(root_.path() / "no-such-device",
                           ports() / ("com" + std::to_string(number)));
    }

    // No load record can be written: a file takes the place of the records' directory.
    void blockRecords() { std::ofstream(state() / "vantrel-bootloader") << "not a directory\n"; }

    nlohmann::json readJson(const fs::path& file) {
        std::ifstream in(file);
        return nlohmann::json::parse(in, nullptr, false);
    }

    static std::string ReadFile(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::vector<std::unique_ptr<sim::SimulatedInstrument>> instruments;

private:
    test::TemporaryDirectory root_{"vantrel-station-e2e"};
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
    EXPECT_NE(outcome.output.find("vantrel-station Q2 3 ALLK6M\n"), std::string::npos)
        << outcome.output;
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
    EXPECT_NE(program->output().find("0 of 2 loads completed."), std::string::npos)
        << program->output();
    // The summary says it was the operator's stop, not the instruments.
    EXPECT_NE(program->output().find("The run was interrupted by Ctrl-C (SIGINT)"),
              std::string::npos)
        << program->output();
    for (unsigned number = 1; number <= 2; ++number) {
        EXPECT_NE(program->output().find("COM" + std::to_string(number) + " (pts/"),
                  std::string::npos);
    }
    EXPECT_NE(program->output().find("): interrupted: "), std::string::npos) << program->output();
    for (unsigned number = 1; number <= 2; ++number) expectPortFree(number);
    EXPECT_EQ(recordLines().size(), 2u);
}

// A second Ctrl-C ends the station at once; the summary of the run before is still whole.
TEST_F(StationRun, ASecondInterruptLeavesTheEarlierSummaryWhole) {
    startInstruments(2, 0, 1);
    const auto json = work() / "summary.json";
    const std::string earlier = "{\"loads\": 2, \"completed\": 2}\n";
    std::ofstream(json) << earlier;
    auto program = start({"Q2", "1,2", "ALLK6M", "--json", json.string()});
    for (auto& instrument : instruments) {
        ASSERT_TRUE(instrument->waitForBytesReceived(1 + 1500 + 2 + 500, 30s)) << program->output();
    }
    program->signal(SIGINT);
    ASSERT_TRUE(program->waitForSignalsTaken(2s));
    program->signal(SIGINT);
    EXPECT_EQ(program->finish(kRunLimit), -1) << "not ended by the signal: " << program->output();

    EXPECT_EQ(ReadFile(json), earlier);
}

// The reasons reach the operator on a terminal too short for every port: why a port did not
// open and that no record could be written stay on the terminal above the table, which never
// scrolls, and are in the summary and its JSON.
TEST_F(StationRun, OnASmallTerminalEveryReasonStaysInSight) {
    startInstruments(4);
    linkNowhere(5);
    blockRecords();
    const auto json = work() / "summary.json";
    auto program = start({"Q2", "1-5", "ALLK6M", "--json", json.string()}, environment(),
                         test::ProgramRun::ErrorOutput::Terminal);
    const int status = program->finish(kRunLimit);
    test::FakeTerminal terminal(test::ProgramRun::kTerminalLines,
                                test::ProgramRun::kTerminalColumns);
    terminal.write(program->terminalOutput());
    const auto shown = terminal.everything();
    const std::string output = program->output();
    SCOPED_TRACE(::testing::PrintToString(shown) + "\n" + output);

    EXPECT_EQ(status, kFailureStatus);
    for (unsigned number = 1; number <= 4; ++number) expectWholeLoad(number);
    auto countOf = [&](const std::string& start) {
        return std::count_if(shown.begin(), shown.end(),
                             [&](const auto& line) { return line.starts_with(start); });
    };
    // Each line once: above the table, not erased by it and not repeated by its redraws.
    EXPECT_EQ(countOf("COM5: ") - countOf("COM5: load record"), 1);
    for (unsigned number = 1; number <= 5; ++number) {
        EXPECT_EQ(countOf("COM" + std::to_string(number) + ": load record not written: "), 1)
            << number;
    }
    // The table stayed in its place: none of it scrolled off, and the last one is on the
    // screen, the completed ports folded into a line.
    for (const auto& line : terminal.scrolledOff()) EXPECT_FALSE(line.starts_with("PORT")) << line;
    EXPECT_THAT(terminal.screen(), ::testing::Contains("4 completed: COM1-4"));
    EXPECT_EQ(countOf("PORT"), 1);

    EXPECT_NE(output.find("4 of 5 loads completed.\n"), std::string::npos);
    EXPECT_NE(output.find("\n  COM5: "), std::string::npos);
    EXPECT_NE(output.find("WARNING: 5 of 5 load records were not written"), std::string::npos);
    EXPECT_NE(output.find("vantrel-station Q2 5 ALLK6M\n"), std::string::npos);
    const auto summary = readJson(json);
    ASSERT_FALSE(summary.is_discarded());
    EXPECT_EQ(summary["records_not_written"], 5);
    const auto& refused = summary["ports"][4];
    ASSERT_FALSE(refused["messages"].empty());
    EXPECT_NE(refused["messages"][0].get<std::string>().find("COM5: "), std::string::npos);
    ASSERT_TRUE(refused["reason"].is_string());
    EXPECT_NE(refused["reason"].get<std::string>().find("no such device"), std::string::npos);
    for (const auto& port : summary["ports"]) EXPECT_FALSE(port["record_error"].is_null());
}

// Loads that completed are what the status says, though no record of them was written; the
// summary says so loudly, and without a terminal the lines are in the log.
TEST_F(StationRun, LoadsWhoseRecordsWereNotWrittenStillCompleted) {
    startInstruments(2);
    blockRecords();

    auto outcome = run({"Q2", "1-2", "ALLK6M"});

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find(
                  "2 of 2 loads completed.\nWARNING: 2 of 2 load records were not written"),
              std::string::npos)
        << outcome.output;
    for (unsigned number = 1; number <= 2; ++number) {
        EXPECT_NE(
            outcome.output.find("\nCOM" + std::to_string(number) + ": load record not written: "),
            std::string::npos)
            << outcome.output;
    }
}

// With a display the table is a window; it stays once the loads have ended, until it is closed
// (here by a signal, which then stops nothing).
TEST_F(StationRun, TheWindowStaysOnceTheLoadsHaveEndedUntilItIsClosed) {
    startInstruments(2);
    auto environment = this->environment();
    environment.erase("VANTREL_HEADLESS");
    environment["QT_QPA_PLATFORM"] = "offscreen";

    auto program = start({"Q2", "1-2", "ALLK6M"}, environment);
    for (auto& instrument : instruments)
        ASSERT_TRUE(instrument->waitForLoadsFinished(1, 30s)) << program->output();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program->running()) << program->output();
    program->signal(SIGTERM);
    int status = program->finish(kRunLimit);

    EXPECT_EQ(status, 0) << program->output();
    EXPECT_NE(program->output().find("2 of 2 loads completed."), std::string::npos)
        << program->output();
    for (unsigned number = 1; number <= 2; ++number) expectWholeLoad(number);
}

}  // namespace
}  // namespace vantrel
