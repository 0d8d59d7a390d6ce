// A load asked to stop, at each step it can be at: on the fake clock and the scripted instrument,
// so that the stop comes exactly where the case says and the time it takes to be seen is the
// load's own, however busy the machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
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

// The baseband set of revision 03, fast form: loader, then INIT, RF and TALLIS behind their
// erase heads, each without its last byte.
constexpr std::size_t kLoaderBytes = 1500;
constexpr std::size_t kInitBytes = 2500;
constexpr std::size_t kRfBytes = 1200;
constexpr std::size_t kTallisBytes = 1000;

// Where things are on the line, counted in bytes sent from the handshake byte on (1).
constexpr std::size_t kHandshakeByte = 1;
constexpr std::size_t kLoaderEnd = kHandshakeByte + kLoaderBytes;
constexpr std::size_t kSpeedUpCode = kLoaderEnd + 2;
constexpr std::size_t kInitHeadEnd = kSpeedUpCode + 2;
constexpr std::size_t kInitEnd = kSpeedUpCode + kInitBytes - 1;
constexpr std::size_t kRfHeadEnd = kInitEnd + 2;
constexpr std::size_t kTallisHeadEnd = kInitEnd + kRfBytes - 1 + 2;
constexpr std::size_t kFirmwareEnd = kInitEnd + kRfBytes - 1 + kTallisBytes - 1;
constexpr std::size_t kSpeedDownCode = kFirmwareEnd + 2;
constexpr std::size_t kChecksumHighRequest = kSpeedDownCode + 3;  // after 0x09 0x07
constexpr std::size_t kChecksumLowRequest = kChecksumHighRequest + 1;

// The answer the instrument leaves out, so that the load waits there.
enum class Silent { Nothing, Handshake, InitErase, Checksum };

// When the stop comes, once the line carries `atByte` bytes.
enum class Moment {
    AsTheByteGoesOut,
    InTheWaitAfterIt,   // as the second read of the answer's wait begins
    InThePauseAfterIt,  // as the 2 s pause that follows begins
    InAStallAfterIt,    // the line takes nothing more: as the third write that times out begins
};

struct StopCase {
    const char* name;
    std::size_t atByte;
    Moment moment;
    Silent silent;
    // What the line carries in the end: the stop ends the load at its next step, and nothing
    // goes out after it but the rest of a block under way.
    std::size_t lineEnd;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

// Watches the load and asks it to stop at the case's moment; runs on the load's worker.
class Stopper final : public LoadObserver {
public:
    Stopper(const StopCase& stop, Load& load, test::ScriptedInstrument& instrument,
            test::FakeClock& clock)
        : stop_(stop), load_(load), instrument_(instrument), clock_(clock) {}

    void stopNow() {
        if (stoppedAt) return;
        stoppedAt = clock_.now();
        load_.requestStop("SIGINT");
    }
    bool atTheByte() const { return instrument_.written.size() == stop_.atByte; }

    void pauseStarted(std::chrono::milliseconds planned) override {
        if (stop_.moment == Moment::InThePauseAfterIt && atTheByte() &&
            planned == std::chrono::seconds(protocol::kSettleSeconds)) {
            stopNow();
        }
    }
    void loadInterrupted(std::string_view cause) override {
        reports.push_back("interrupted " + std::string(cause));
    }
    void loadEnded(LoadPhase phase, LoadResult result, std::string_view) override {
        endedAt = clock_.now();
        reports.push_back("ended " + std::to_string(static_cast<int>(phase)) + " " +
                          std::to_string(static_cast<int>(result)));
    }

    std::optional<std::int64_t> stoppedAt;
    std::optional<std::int64_t> endedAt;
    std::vector<std::string> reports;

private:
    const StopCase& stop_;
    Load& load_;
    test::ScriptedInstrument& instrument_;
    test::FakeClock& clock_;
};

class StoppedLoad : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override {
        work.write("Revision03/NV_PROG_03.AXF", kLoaderBytes, 1);
        work.write("Revision03/INIT.AXF", kInitBytes, 2);
        work.write("Revision03/RF.AXF", kRfBytes, 3);
        work.write("Revision03/TALLIS.AXF", kTallisBytes, 4);
    }
    void TearDown() override { load.resetJob(0); }

    // The instrument's answers, by the position on the line of the byte they answer.
    std::vector<std::uint8_t> answer(std::size_t position) const {
        const Silent silent = GetParam().silent;
        if (position == kHandshakeByte && silent != Silent::Handshake)
            return {protocol::kReplyHardwareRev03};
        if ((position == kInitHeadEnd && silent != Silent::InitErase) || position == kRfHeadEnd ||
            position == kTallisHeadEnd) {
            return {protocol::kEraseAcknowledge};
        }
        if (position == kChecksumHighRequest && silent != Silent::Checksum) return {0x12};
        if (position == kChecksumLowRequest && silent != Silent::Checksum) return {0x34};
        return {};
    }

    test::WorkingDirectory work;
    test::FakeClock clock;
    test::ScriptedInstrument instrument{clock};
    std::ostringstream errors;
    Load load{instrument, clock, errors};
};

TEST_P(StoppedLoad, EndsAsAbortedWhileWritingWithinASecondAndSaysWhatStoppedIt) {
    const StopCase& stop = GetParam();
    Stopper watcher(stop, load, instrument, clock);
    load.watch(watcher);
    int readsAfterTheByte = 0;
    instrument.respond = [&](std::uint8_t) {
        if (stop.moment == Moment::AsTheByteGoesOut && watcher.atTheByte()) watcher.stopNow();
        return answer(instrument.written.size());
    };
    int stalledWrites = 0;
    instrument.beforeWrite = [&] {
        if (stop.moment != Moment::InAStallAfterIt || !watcher.atTheByte()) return;
        instrument.writeLimits.push_back(0);
        if (++stalledWrites == 3) watcher.stopNow();
    };
    instrument.beforeRead = [&] {
        if (stop.moment == Moment::InTheWaitAfterIt && watcher.atTheByte() &&
            ++readsAfterTheByte == 2) {
            watcher.stopNow();
        }
    };

    auto& job = load.job();
    WriteJob(job, &LoadJob::phase, LoadPhase::Connecting);
    WriteJob(job, &LoadJob::argumentCount, 4);
    SetArgumentSlot(job, 1, "Q");
    SetArgumentSlot(job, 2, "0");
    SetArgumentSlot(job, 3, "BB");
    load.startWorker(LoadWorkerMain);
    load.waitForWorkerEnd();

    ASSERT_TRUE(watcher.stoppedAt) << "the load never reached the moment of the stop";
    EXPECT_EQ(ReadJob(job, &LoadJob::phase), LoadPhase::Writing);
    EXPECT_EQ(ReadJob(job, &LoadJob::result), LoadResult::Aborted);
    // Writing (3) and Aborted (1): "Bootload Error - ABORTED".
    EXPECT_EQ(watcher.reports, (std::vector<std::string>{"interrupted SIGINT", "ended 3 1"}));
    ASSERT_TRUE(watcher.endedAt);
    // The read or write under way lasts up to a second; a write is tried again after 1 ms.
    EXPECT_LE(*watcher.endedAt - *watcher.stoppedAt, 1001)
        << "fake milliseconds from the stop to the end";
    EXPECT_EQ(instrument.written.size(), stop.lineEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StoppedLoad,
    ::testing::Values(StopCase{"TheHandshakeWait", kHandshakeByte, Moment::InTheWaitAfterIt,
                               Silent::Handshake, kHandshakeByte},
                      // In the loader's first block: that block goes out whole, the next does not.
                      StopCase{"TheLoaderImage", kHandshakeByte + 500, Moment::AsTheByteGoesOut,
                               Silent::Nothing, kHandshakeByte + protocol::kBlockBytes},
                      // The line takes nothing more after the loader's first block.
                      StopCase{"AStalledLine", kHandshakeByte + protocol::kBlockBytes,
                               Moment::InAStallAfterIt, Silent::Nothing,
                               kHandshakeByte + protocol::kBlockBytes},
                      StopCase{"ThePauseAfterTheLoader", kLoaderEnd, Moment::InThePauseAfterIt,
                               Silent::Nothing, kLoaderEnd},
                      StopCase{"TheSpeedChange", kSpeedUpCode, Moment::InThePauseAfterIt,
                               Silent::Nothing, kSpeedUpCode},
                      StopCase{"TheEraseWait", kInitHeadEnd, Moment::InTheWaitAfterIt,
                               Silent::InitErase, kInitHeadEnd},
                      StopCase{"WritingAFirmwareImage", kInitHeadEnd + 10, Moment::AsTheByteGoesOut,
                               Silent::Nothing, kInitHeadEnd + protocol::kBlockBytes},
                      StopCase{"TheSpeedChangeBack", kSpeedDownCode, Moment::InThePauseAfterIt,
                               Silent::Nothing, kSpeedDownCode},
                      StopCase{"TheChecksumWait", kChecksumHighRequest, Moment::InTheWaitAfterIt,
                               Silent::Checksum, kChecksumHighRequest},
                      // The checksum word is in; the closing byte would follow the pause.
                      StopCase{"ThePauseBeforeTheClosingByte", kChecksumLowRequest,
                               Moment::InThePauseAfterIt, Silent::Nothing, kChecksumLowRequest}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel
