// Station loads side by side, in this process: each on its own pty with its own simulated
// instrument, each with its own job record and port, on a clock that runs fast.
#include "station/station_load.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "job/load_job.h"
#include "link/protocol.h"
#include "record/recorded_load.h"
#include "sequence/load_sequence.h"
#include "simulated_instrument.h"
#include "support/expected_line.h"
#include "support/firmware_sets.h"
#include "support/instrument_start.h"
#include "support/scaled_clock.h"
#include "support/working_directory.h"

namespace vantrel::station {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Slower than the single load's tests: three loads and three instruments share the machine, and
// each instrument tags a byte with the line's speed when it reads it, so the pause before a
// change of speed (1 s, here 500 ms) must leave it time to read what came before, on a machine
// that builds beside the tests too. At 5 times fast, an instrument now and then read the last
// image at the speed that followed it.
constexpr int kClockFactor = 2;
constexpr int kPorts = 3;

using test::kAllk6mRevision02;

class StationLoads : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VANTREL_PORT_DIR", (work.path() / "ports").c_str(), 1);
        std::uint8_t seed = 0;
        for (const auto& file : kAllk6mRevision02) {
            images.push_back(work.write(file, 3000 + 500 * images.size(), ++seed));
        }
    }
    void TearDown() override {
        loads.clear();
        for (auto& instrument : instruments) instrument->stop();
    }

    // An instrument of revision 02 as COM `number`, expecting the ALLK6M set.
    void startInstrument(unsigned number, sim::InstrumentConfig config = {}) {
        config.handshakeReply = protocol::kReplyHardwareRev02;
        test::StartInstrument(instruments.emplace_back(), std::move(config), work.path() / "ports",
                              number, work.path(), kAllk6mRevision02);
    }

    // One load per instrument, COM1 upwards, started side by side; returns once all ended.
    void loadAll(const StationRequest& request) {
        for (int number = 1; number <= static_cast<int>(instruments.size()); ++number) {
            loads.push_back(std::make_unique<StationLoad>(request, number, "pts",
                                                          platform::NewSystemSerialDevice, clock));
        }
        for (auto& load : loads) load->start(LoadWorkerMain);
        // The ports close once each instrument has taken what its completed load sent: the
        // close waits only as long as a real line needs, and a busy machine may keep the
        // instrument from reading for longer.
        for (auto& load : loads) {
            for (int wait = 0; wait < 6000 && !load->ended(); ++wait)
                std::this_thread::sleep_for(10ms);
        }
        for (std::size_t i = 0; i < loads.size(); ++i) {
            if (loads[i]->row().state == RowState::Completed)
                instruments[i]->waitForLoadsFinished(1, 10s);
        }
        for (auto& load : loads) load->finish();
    }

    static StationRequest FastRequest() {
        StationRequest request;
        request.fast = true;
        request.firstArgument = "Q2";
        request.keyword = "ALLK6M";
        return request;
    }

    test::WorkingDirectory work;
    test::ScaledClock clock{kClockFactor};
    std::vector<Bytes> images;
    std::vector<std::unique_ptr<sim::SimulatedInstrument>> instruments;
    std::vector<std::unique_ptr<StationLoad>> loads;
};

TEST_F(StationLoads, EachCompletesOnItsOwnLineAndLeavesTheProgramsRecordAlone) {
    for (unsigned number = 1; number <= kPorts; ++number) startInstrument(number);

    loadAll(FastRequest());

    const Bytes expected = test::ExpectedLine(images, true);
    for (int i = 0; i < kPorts; ++i) {
        SCOPED_TRACE("COM" + std::to_string(i + 1));
        const auto row = loads[i]->row();
        EXPECT_EQ(row.comNumber, i + 1);
        EXPECT_EQ(row.state, RowState::Completed);
        EXPECT_EQ(row.exitStatus, 0);
        EXPECT_EQ(row.outcome, "Bootload Completed\n\nAll files successfully sent to test-set");
        EXPECT_EQ(row.instrument, "rev 02");
        EXPECT_EQ(row.revision, "Revision02");
        EXPECT_EQ(row.fileIndex, 7);
        EXPECT_EQ(row.fileTotal, 7);
        EXPECT_EQ(row.fileName, "KDX00001.AXF");
        EXPECT_EQ(row.bytesSent, row.fileSize);
        EXPECT_GT(row.seconds, 0);
        instruments[i]->waitForBytesReceived(expected.size(), 5s);
        EXPECT_EQ(instruments[i]->receivedBytes(), expected);
        EXPECT_TRUE(instruments[i]->findings().empty())
            << sim::Describe(instruments[i]->findings().front());
        EXPECT_EQ(instruments[i]->status().lastEnd, sim::LoadEnd::Closed);
    }
}

TEST_F(StationLoads, AWrongAcknowledgementFailsItsOwnLoadOnly) {
    sim::ReplyFault fault;
    fault.step = sim::ReplyStep::EraseAcknowledge;
    fault.image = 2;
    fault.replyByte = 0x41;
    sim::InstrumentConfig faulty;
    faulty.replyFaults.push_back(fault);
    startInstrument(1);
    startInstrument(2, faulty);
    startInstrument(3);

    loadAll(FastRequest());

    EXPECT_EQ(loads[0]->row().state, RowState::Completed);
    EXPECT_EQ(loads[2]->row().state, RowState::Completed);
    const auto failed = loads[1]->row();
    EXPECT_EQ(failed.state, RowState::Failed);
    EXPECT_EQ(failed.exitStatus, 255);
    EXPECT_FALSE(failed.outcome.empty());
    EXPECT_EQ(failed.fileName, "SIGPROC1.AXF");
}

TEST_F(StationLoads, AStopEndsEveryLoadAsAbortedAndFreesItsPort) {
    for (unsigned number = 1; number <= 2; ++number) startInstrument(number);
    for (int number = 1; number <= 2; ++number) {
        loads.push_back(std::make_unique<StationLoad>(FastRequest(), number, "pts",
                                                      platform::NewSystemSerialDevice, clock));
    }
    for (auto& load : loads) load->start(LoadWorkerMain);
    for (auto& instrument : instruments) instrument->waitForBytesReceived(2000, 10s);

    // The station's Ctrl-C names itself; a stop asked without a cause names nothing.
    loads[0]->interrupt("SIGINT");
    loads[1]->requestStop();
    for (auto& load : loads) load->finish();

    for (auto& load : loads) {
        const auto row = load->row();
        EXPECT_EQ(row.state, RowState::Failed);
        EXPECT_EQ(row.exitStatus, 255);
    }
    EXPECT_EQ(loads[0]->row().interrupted, "SIGINT");
    EXPECT_EQ(loads[1]->row().interrupted, "");
    // Both ports are free again: a later load opens each.
    loads.clear();
    for (auto& instrument : instruments) instrument->stop();
    instruments.clear();
    for (unsigned number = 1; number <= 2; ++number) startInstrument(number);
    loadAll(FastRequest());
    for (auto& load : loads) EXPECT_EQ(load->row().state, RowState::Completed);
}

// A load that completed before the stop came was not interrupted.
TEST_F(StationLoads, AStopAfterTheEndChangesNothing) {
    startInstrument(1);
    loadAll(FastRequest());
    loads[0]->interrupt("window");
    EXPECT_EQ(loads[0]->row().state, RowState::Completed);
    EXPECT_EQ(loads[0]->row().interrupted, "");
}

// What each load writes to standard error is its own row's: why its port did not open, and
// that its record was not written. None of it crosses the station's own output.
TEST_F(StationLoads, KeepTheLinesTheirLoadsWriteToStandardError) {
    startInstrument(1);
    // COM2 leads nowhere; the state directory's place is taken by a file.
    std::filesystem::create_symlink(work.path() / "no-such-device", work.path() / "ports" / "com2");
    const auto state = work.path() / "state";
    std::filesystem::create_directories(state);
    std::ofstream(state / "vantrel-bootloader") << "not a directory";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    std::ostringstream standardError;
    std::streambuf* const before = std::cerr.rdbuf(standardError.rdbuf());
    {
        for (int number = 1; number <= 2; ++number) {
            loads.push_back(std::make_unique<StationLoad>(FastRequest(), number, "pts",
                                                          platform::NewSystemSerialDevice, clock));
        }
        for (auto& load : loads) {
            StationLoad& own = *load;
            load->start([&own](LoadContext& run) {
                record::RecordedLoadWorkerMain(run, own.recordErrors());
            });
        }
        for (auto& load : loads) {
            for (int wait = 0; wait < 6000 && !load->ended(); ++wait)
                std::this_thread::sleep_for(10ms);
        }
        if (loads[0]->row().state == RowState::Completed)
            instruments[0]->waitForLoadsFinished(1, 10s);
        for (auto& load : loads) load->finish();
    }
    std::cerr.rdbuf(before);
    ::unsetenv("XDG_STATE_HOME");

    const auto completed = loads[0]->row();
    EXPECT_EQ(completed.state, RowState::Completed);
    EXPECT_THAT(completed.recordFailure, ::testing::HasSubstr("load record not written: "));
    EXPECT_THAT(completed.messages, ::testing::IsEmpty());
    const auto refused = loads[1]->row();
    EXPECT_EQ(refused.state, RowState::Failed);
    EXPECT_THAT(refused.messages, ::testing::Contains(::testing::HasSubstr("COM2: ")));
    EXPECT_THAT(refused.recordFailure, ::testing::HasSubstr("load record not written: "));
    EXPECT_EQ(standardError.str(), "");
}

// Why the port did not open comes from the load itself, not from its lines.
TEST_F(StationLoads, TakeWhyThePortDidNotOpenFromTheLoad) {
    StationLoad load(FastRequest(), 9, "", platform::NewSystemSerialDevice, clock);
    load.start([](LoadContext& run) {
        SignalWorkerStarted(run.job);
        run.observer.portRefused("COM9: held by another program");
        run.observer.loadEnded(LoadPhase::Connecting, LoadResult::Failed, {});
    });
    load.finish();
    EXPECT_EQ(load.row().portReason, "COM9: held by another program");
    EXPECT_EQ(load.row().state, RowState::Failed);
}

}  // namespace
}  // namespace vantrel::station
