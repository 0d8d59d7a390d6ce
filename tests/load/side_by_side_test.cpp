// Two loads side by side in memory, each on its own scripted instrument, port, job record,
// observer and stop: stopping one leaves the other to complete, and neither's bytes, record or
// reports reach the other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "job/load_job.h"
#include "link/load_observer.h"
#include "link/protocol.h"
#include "load/load.h"
#include "sequence/load_sequence.h"
#include "support/fake_clock.h"
#include "support/scripted_instrument.h"
#include "support/working_directory.h"

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// What a load reports, as its own observer sees it.
class Reports final : public LoadObserver {
public:
    void loadStarted(const LoadDescription& load) override { comNumber = load.comNumber; }
    void lineBytes(LineDirection direction, std::span<const std::uint8_t> bytes) override {
        if (direction == LineDirection::Out) out.insert(out.end(), bytes.begin(), bytes.end());
    }
    void loadInterrupted(std::string_view cause) override {
        ends.push_back("interrupted " + std::string(cause));
    }
    void loadEnded(LoadPhase phase, LoadResult result, std::string_view file) override {
        ends.push_back("ended " + std::to_string(static_cast<int>(phase)) + " " +
                       std::to_string(static_cast<int>(result)) + " " + std::string(file));
        ended = true;
    }

    int comNumber = 0;
    Bytes out;
    std::vector<std::string> ends;
    std::atomic<bool> ended{false};
};

// Where two threads wait for each other. Not std::latch: the C++ library of the Windows build
// waits on an atomic through a table of its own, which can miss the wake-up and hang for ever.
class Meeting {
public:
    void arriveAndWait() {
        std::unique_lock hold(mutex_);
        ++arrived_;
        met_.notify_all();
        met_.wait(hold, [this] { return arrived_ >= 2; });
    }

private:
    std::mutex mutex_;
    std::condition_variable met_;
    int arrived_ = 0;
};

// One load of the pair: its instrument answers at the positions on the line (counted from the
// handshake byte, 1) that its firmware set puts the requests at.
struct Side {
    explicit Side(std::map<std::size_t, Bytes> answersAt) : answers(std::move(answersAt)) {
        load.watch(reports);
    }

    // Writes the job's parameters for the fast form and starts the worker.
    void start(const std::string& first, int portIndex, const std::string& keyword,
               const std::string& revision) {
        JobRecord& job = load.job();
        WriteJob(job, &LoadJob::phase, LoadPhase::Connecting);
        WriteJob(job, &LoadJob::argumentCount, 4);
        SetArgumentSlot(job, 1, first);
        SetArgumentSlot(job, 2, std::to_string(portIndex));
        SetArgumentSlot(job, 3, keyword);
        SetRevision(job, revision);
        load.startWorker(LoadWorkerMain);
    }

    std::map<std::size_t, Bytes> answers;
    test::FakeClock clock;
    test::ScriptedInstrument instrument{clock};
    std::ostringstream errors;
    Reports reports;
    Load load{instrument, clock, errors};
};

TEST(LoadsSideBySide, KeepToTheirOwnPortRecordObserverAndStop) {
    test::WorkingDirectory work;
    // The first load: the baseband set of revision 03, stopped in its first firmware image.
    const Bytes loader03 = work.write("Revision03/NV_PROG_03.AXF", 1500, 1);
    work.write("Revision03/INIT.AXF", 2500, 2);
    work.write("Revision03/RF.AXF", 1200, 3);
    work.write("Revision03/TALLIS.AXF", 1000, 4);
    // The second: the loader of revision 02 alone, which completes.
    const Bytes loader02 = work.write("Revision02/NV_PROG.AXF", 1200, 5);

    constexpr std::size_t kHandshake = 1;
    const std::size_t initHeadEnd = kHandshake + loader03.size() + 2 + 2;
    const std::size_t rfHeadEnd = initHeadEnd - 2 + 2500 - 1 + 2;
    const std::size_t tallisHeadEnd = rfHeadEnd - 2 + 1200 - 1 + 2;
    Side stopped({{kHandshake, {protocol::kReplyHardwareRev03}},
                  {initHeadEnd, {protocol::kEraseAcknowledge}},
                  {rfHeadEnd, {protocol::kEraseAcknowledge}},
                  {tallisHeadEnd, {protocol::kEraseAcknowledge}}});
    // The checksum requests follow the loader and 0x09 0x07.
    const std::size_t checksumHigh = kHandshake + loader02.size() + 3;
    Side completed({{kHandshake, {protocol::kReplyHardwareRev02}},
                    {checksumHigh, {0x12}},
                    {checksumHigh + 1, {0x34}}});

    // Both loads are under way before either goes on past its handshake; the first is stopped
    // in its INIT image, and the second asks for its checksum only once the first has ended.
    Meeting bothConnected;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    stopped.instrument.respond = [&](std::uint8_t) {
        const std::size_t at = stopped.instrument.written.size();
        if (at == kHandshake) bothConnected.arriveAndWait();
        if (at == initHeadEnd + 10) stopped.load.requestStop("window");
        return stopped.answers.contains(at) ? stopped.answers.at(at) : Bytes{};
    };
    completed.instrument.respond = [&](std::uint8_t) {
        const std::size_t at = completed.instrument.written.size();
        if (at == kHandshake) bothConnected.arriveAndWait();
        if (at == checksumHigh) {
            while (!stopped.reports.ended && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
        }
        return completed.answers.contains(at) ? completed.answers.at(at) : Bytes{};
    };

    stopped.start("Q", 0, "BB", "");
    completed.start("Q2", 1, "BLANK", "Revision02");
    stopped.load.waitForWorkerEnd();
    completed.load.waitForWorkerEnd();

    // The stopped load: aborted in its first firmware image, after the block under way.
    ASSERT_TRUE(stopped.reports.ended);
    EXPECT_EQ(stopped.reports.comNumber, 1);
    EXPECT_THAT(stopped.instrument.events, ::testing::Contains(::testing::EndsWith(" open COM1")));
    EXPECT_EQ(stopped.instrument.written.size(), initHeadEnd + protocol::kBlockBytes);
    EXPECT_EQ(stopped.reports.out, stopped.instrument.written);
    EXPECT_EQ(stopped.reports.ends,
              (std::vector<std::string>{"interrupted window", "ended 3 1 INIT.AXF"}));
    EXPECT_EQ(ReadJob(stopped.load.job(), &LoadJob::result), LoadResult::Aborted);
    EXPECT_EQ(ReadJob(stopped.load.job(), &LoadJob::fileTotal), 4);
    EXPECT_EQ(stopped.load.stopCause(), "window");

    // The other load: complete on its own port, every byte its own, never asked to stop.
    Bytes line = {protocol::kHandshake};
    line.insert(line.end(), loader02.begin(), loader02.end());
    line.insert(line.end(), {0x09, 0x07, 0x01, 0x01, protocol::kClosingByte});
    EXPECT_EQ(completed.reports.comNumber, 2);
    EXPECT_THAT(completed.instrument.events,
                ::testing::Contains(::testing::EndsWith(" open COM2")));
    EXPECT_EQ(completed.instrument.written, line);
    EXPECT_EQ(completed.reports.out, line);
    EXPECT_EQ(completed.reports.ends, (std::vector<std::string>{"ended 7 0 NV_PROG.AXF"}));
    EXPECT_EQ(ReadJob(completed.load.job(), &LoadJob::result), LoadResult::NoError);
    EXPECT_EQ(ReadJob(completed.load.job(), &LoadJob::fileTotal), 1);
    EXPECT_EQ(completed.load.stopCause(), "");

    stopped.load.resetJob(0);
    completed.load.resetJob(1);
}

}  // namespace
}  // namespace vantrel
