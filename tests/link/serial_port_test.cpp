/*
 * Checks the serial port functions against a scripted instrument on a fake clock, so that
 * time-outs and retries can be verified to the millisecond. A test sets the instrument's fields to
 * choose how the line behaves, calls the port functions through the load context, and then
 * compares results, clock and the instrument's event log, whose entries start with the fake time.
 * Tests that care only about later traffic clear that log after opening. WriteBlock answers 0 for
 * a block that went out, 1 for an aborted one and 2 for a stalled line, and the stalled and lost
 * marks last until the port is closed.
 */
#include "link/serial_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <numeric>
#include <stop_token>
#include <utility>
#include <vector>

#include "link/load_observer.h"
#include "support/load_bench.h"

namespace vantrel {
namespace {

using test::FakeClock;
using test::ScriptedInstrument;
using ::testing::ElementsAre;

class SerialPort : public ::testing::Test {
protected:
    void TearDown() override { ClosePort(load, 0); }
    // The references below point into the bench, so it has to be declared before them.
    test::LoadBench bench;
    FakeClock& clock = bench.clock;
    ScriptedInstrument& instrument = bench.instrument;
    LoadContext& load = bench.load;
};

TEST_F(SerialPort, DeviceNameByIndex) {
    // The prefix starts with the first two-digit name, so indexes 8 and 9 stand on either side of
    // the change, while 0 and 255 are the ends of the range.
    for (auto [index, name] : {std::pair<PortIndex, const char*>{0, "COM1"},
                               {8, "COM9"},
                               {9, "\\\\.\\COM10"},
                               {255, "\\\\.\\COM256"}}) {
        instrument.events.clear();
        EXPECT_EQ(OpenPort(load, index), 0);
        EXPECT_EQ(instrument.events.front(), std::string("0 open ") + name);
        // Only one port can be open at a time, so without this the next pass would be refused.
        ClosePort(load, index);
    }
}

TEST_F(SerialPort, OpenConfiguresTheLineThenPurgesBothWays) {
    EXPECT_EQ(OpenPort(load, 3), 0);
    // ElementsAre also fixes the order: purging after the settings drops whatever came in before
    // the line was set up. The zeros show that opening takes no fake time.
    EXPECT_THAT(instrument.events,
                ElementsAre("0 open COM4", "0 settings 19200", "0 queues 524288 32768",
                            "0 purge in out", "0 timeouts 1000 1000"));
}

TEST_F(SerialPort, OpenFailuresAreReportedAndLeaveThePortClosed) {
    instrument.openResult = platform::OpenResult::AccessDenied;
    EXPECT_EQ(OpenPort(load, 0), -2);
    EXPECT_FALSE(instrument.isOpen());
    instrument.openResult = platform::OpenResult::Failed;
    EXPECT_EQ(OpenPort(load, 0), -1);
    EXPECT_FALSE(instrument.isOpen());
}

// What the load's observers learn of each open: the device it opened, or why it did not open.
TEST_F(SerialPort, ObserversLearnTheDeviceOpenedOrWhyNot) {
    struct Seen final : LoadObserver {
        void portOpened(std::string_view comName, std::string_view device,
                        std::uint32_t baudRate) override {
            events.push_back("opened " + std::string(comName) + " " + std::string(device) + " " +
                             std::to_string(baudRate));
        }
        void portRefused(std::string_view reason) override {
            events.push_back("refused " + std::string(reason));
        }
        std::vector<std::string> events;
    } seen;
    bench.observers.add(seen);

    // Unlike the COM name, so the test shows that observers get both.
    instrument.device = "/dev/ttyACM3";
    ASSERT_EQ(OpenPort(load, 2), 0);
    ClosePort(load, 2);
    instrument.openResult = platform::OpenResult::AccessDenied;
    instrument.failure = "COM3: held";
    EXPECT_EQ(OpenPort(load, 2), -2);
    instrument.openResult = platform::OpenResult::Failed;
    instrument.failure = "COM3: gone";
    EXPECT_EQ(OpenPort(load, 2), -1);
    // An index that is no port fails without a report, which is why the list below ends with the
    // two refusals before it.
    EXPECT_EQ(OpenPort(load, kPortCount), -1);
    EXPECT_THAT(seen.events, ElementsAre("opened COM3 /dev/ttyACM3 19200", "refused COM3: held",
                                         "refused COM3: gone"));
}

TEST_F(SerialPort, SecondOpenIsRefusedAndLeavesTheOpenPortAlone) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    instrument.events.clear();
    // A different index is refused too, and the empty log shows that the device is not even asked.
    EXPECT_EQ(OpenPort(load, 1), -1);
    EXPECT_TRUE(instrument.events.empty());
    EXPECT_EQ(WriteByte(load, 1, 0x42), 1) << "every index below 256 reaches the one open port";
}

TEST_F(SerialPort, IndexOf256OrMoreIsNoPortAndTouchesNothing) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    instrument.events.clear();
    // The instrument would answer any byte that reached it, so a transfer let through by mistake
    // would also give the read something to return.
    instrument.respond = [](std::uint8_t) { return std::vector<std::uint8_t>{0x55}; };
    for (PortIndex none : {PortIndex{256}, PortIndex{1000}, static_cast<PortIndex>(-1)}) {
        EXPECT_EQ(OpenPort(load, none), -1);
        EXPECT_EQ(WriteByte(load, none, 0x00), -1);
        std::uint8_t byte = 0;
        EXPECT_FALSE(ReadByte(load, none, byte));
        const std::uint8_t block[3] = {1, 2, 3};
        // No port gives 0, the same as a block that went out, whereas WriteByte gives -1. A caller
        // cannot tell the two apart from this result.
        EXPECT_EQ(WriteBlock(load, none, block), 0);
        SetBaudRate(load, none, 57600);
        PurgeInput(load, none);
        ClosePort(load, none);
    }
    EXPECT_TRUE(instrument.events.empty());
    EXPECT_TRUE(instrument.isOpen());
}

TEST_F(SerialPort, ClosedPortAnswersAtOnce) {
    std::uint8_t byte = 0;
    EXPECT_EQ(WriteByte(load, 0, 0x00), -1);
    EXPECT_FALSE(ReadByte(load, 0, byte));
    // The clock has not moved, so a read on a closed port skips the one-second time-out.
    EXPECT_EQ(clock.now(), 0);
    EXPECT_TRUE(instrument.events.empty());
}

TEST_F(SerialPort, EveryTransferClearsTheLineErrorsFirst) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    std::uint8_t byte = 0;
    const std::uint8_t block[2] = {1, 2};
    WriteByte(load, 0, 0x00);
    ReadByte(load, 0, byte);
    WriteBlock(load, 0, block);
    // One clear for each of the three transfers, and none from the open.
    EXPECT_EQ(instrument.lineErrorClears, 3);
}

TEST_F(SerialPort, BlockWrittenInPartsIsFinishedOneMillisecondApart) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    instrument.events.clear();
    // Of 1000 bytes the line takes 400, then none of the remaining 600, then 350. The list is then
    // empty, so the last 250 go out in one write.
    instrument.writeLimits = {400, 0, 350};
    std::vector<std::uint8_t> block(1000);
    std::iota(block.begin(), block.end(), 0);

    EXPECT_EQ(WriteBlock(load, 0, block), 0);

    // Each partial write took its one-second time-out, then the rest went 1 ms later.
    EXPECT_THAT(instrument.events, ElementsAre("0 write [400]", "1001 write [0]",
                                               "2002 write [350]", "3003 write [250]"));
    EXPECT_EQ(instrument.written, block);
}

TEST_F(SerialPort, BlockToADeviceThatIsGoneIsReported) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    instrument.hungUp = true;
    const std::uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_EQ(WriteBlock(load, 0, block), 1) << "aborted";
    // 0 means that the port is open but the byte did not go out; -1 is the answer when there is no
    // open port.
    EXPECT_EQ(WriteByte(load, 0, 0x01), 0);
}

// A block on a line that takes its bytes slowly or not at all: the fake line takes at most the
// front count of `writeLimits` in each write and times out after one second when that is
// fewer than it was offered.
struct StallCase {
    const char* name;
    std::deque<std::size_t> writeLimits;
    std::size_t blockBytes;
    int result;
    // Writes offered to the device, counted from the event log.
    std::size_t writes;
    // Fake time when WriteBlock returns, counted from 0 because opening takes none.
    std::int64_t endMs;
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class BlockDeadline : public SerialPort, public ::testing::WithParamInterface<StallCase> {};

TEST_P(BlockDeadline, EndsTheBlockOnlyAfterTenSecondsWithoutProgress) {
    const auto& param = GetParam();
    ASSERT_EQ(OpenPort(load, 0), 0);
    instrument.events.clear();
    instrument.writeLimits = param.writeLimits;
    std::vector<std::uint8_t> block(param.blockBytes, 0x5A);

    EXPECT_EQ(WriteBlock(load, 0, block), param.result);

    EXPECT_EQ(instrument.events.size(), param.writes);
    EXPECT_EQ(clock.now(), param.endMs);
    EXPECT_EQ(LineStalled(load, 0), param.result == 2);
}

// Appends the whole pattern each time: {0, 1} taken twice gives 0, 1, 0, 1.
std::deque<std::size_t> Repeated(std::deque<std::size_t> pattern, int times) {
    std::deque<std::size_t> limits;
    for (int i = 0; i < times; ++i) limits.insert(limits.end(), pattern.begin(), pattern.end());
    return limits;
}

std::deque<std::size_t> Joined(std::deque<std::size_t> first, const std::deque<std::size_t>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// A write that falls short costs 1000 ms, and the next follows 1 ms later. Ten of them end at
// 10009 ms and an eleventh is still offered at 10010; if it fails too, the block ends at 11010. In
// the two-second case, 19 of the 20 writes fall short, while the last is offered one byte and
// takes it without a time-out, hence 19019 ms.
INSTANTIATE_TEST_SUITE_P(
    Lines, BlockDeadline,
    ::testing::Values(
        // Writes of a second each, 1 ms apart: the eleventh ends with the clock more than ten
        // seconds past the start.
        StallCase{"NothingTakenForTenSeconds", Repeated({0}, 30), 1000, 2, 11, 11 * 1000 + 10},
        // Progress restarts the count: 5 bytes in the first second, then nothing.
        StallCase{"NothingTakenForTenSecondsAfterSomeBytes", Joined({5}, Repeated({0}, 30)), 1000,
                  2, 12, 12 * 1000 + 11},
        // A byte every two seconds takes 20 s for 10 bytes and is never cut off.
        StallCase{"AByteEveryTwoSeconds", Repeated({0, 1}, 10), 10, 0, 20, 19 * 1000 + 19},
        // Ten seconds without progress are not yet more than ten.
        StallCase{"TenSecondsStillAndThenTheRest", Repeated({0}, 10), 10, 0, 11, 10 * 1000 + 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialPort, AStalledLineIsOfferedNothingMoreUntilItIsOpenedAgain) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    instrument.writeLimits = Repeated({0}, 30);
    const std::uint8_t block[3] = {1, 2, 3};
    ASSERT_EQ(WriteBlock(load, 0, block), 2);
    instrument.events.clear();

    // Limits are still left in the script, but the empty log shows that the port answers from its
    // own mark without trying the line.
    EXPECT_EQ(WriteBlock(load, 0, block), 2);
    EXPECT_EQ(WriteByte(load, 0, 0x09), 0);
    EXPECT_TRUE(instrument.events.empty());

    ClosePort(load, 0);
    EXPECT_FALSE(LineStalled(load, 0));
    ASSERT_EQ(OpenPort(load, 0), 0);
    // The stalled block used 11 of the 30 zeros; the rest would stall this byte as well.
    instrument.writeLimits.clear();
    EXPECT_EQ(WriteByte(load, 0, 0x09), 1);
}

// A single byte that the line will not take is offered again 1 ms after each one-second
// time-out, and given up once ten seconds have passed without it going out.
TEST_F(SerialPort, SingleByteIsRepeatedUntilItGoesOutOrTenSecondsHavePassed) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    instrument.events.clear();
    // Five attempts time out and the sixth takes the byte, which makes six events.
    instrument.writeLimits = Repeated({0}, 5);
    EXPECT_EQ(WriteByte(load, 0, 0x08), 1);
    EXPECT_EQ(instrument.events.size(), 6u);
    EXPECT_EQ(instrument.written, std::vector<std::uint8_t>{0x08});
    EXPECT_FALSE(LineStalled(load, 0));

    instrument.events.clear();
    // The ten seconds are counted afresh for each byte, so the five spent on the first one do not
    // shorten this wait.
    const auto start = clock.now();
    instrument.writeLimits = Repeated({0}, 30);
    EXPECT_EQ(WriteByte(load, 0, 0x39), 0);
    EXPECT_EQ(instrument.events.size(), 11u);
    EXPECT_EQ(clock.now() - start, 11 * 1000 + 10);
    EXPECT_TRUE(LineStalled(load, 0));
}

// A load asked to stop writes no further block, and gives up a stalled write after the
// one-second write under way.
TEST_F(SerialPort, AStopRequestEndsWritesAtTheirNextStep) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    auto& stop = bench.stop;
    instrument.events.clear();
    instrument.writeLimits = Repeated({0}, 30);
    int writes = 0;
    instrument.beforeWrite = [&] {
        // Asked for as the third write begins. That write still runs to its time-out, and the stop
        // is seen before a fourth.
        if (++writes == 3) stop.request_stop();
    };
    const std::uint8_t block[3] = {1, 2, 3};

    EXPECT_EQ(WriteBlock(load, 0, block), 1) << "aborted";
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(WriteBlock(load, 0, block), 1) << "aborted";
    EXPECT_EQ(writes, 3) << "a stopped load sends no block";
    // A single byte is still offered once after a stop; the stop only prevents the repeats.
    EXPECT_EQ(WriteByte(load, 0, 0x01), 0);
    EXPECT_EQ(writes, 4) << "one attempt, not ten seconds of them";
    EXPECT_FALSE(LineStalled(load, 0));
}

// Whichever transfer finds the device gone marks the line lost, until the port opens again.
TEST_F(SerialPort, LineIsLostFromTheFirstTransferThatFindsTheDeviceGone) {
    const std::vector<std::pair<const char*, std::function<void()>>> transfers = {
        {"WriteByte", [this] { WriteByte(load, 0, 0x01); }},
        {"ReadByte",
         [this] {
             std::uint8_t byte = 0;
             ReadByte(load, 0, byte);
         }},
        {"WriteBlock",
         [this] {
             const std::uint8_t block[2] = {};
             WriteBlock(load, 0, block);
         }},
    };
    for (const auto& [name, transfer] : transfers) {
        SCOPED_TRACE(name);
        // The previous pass left the instrument hung up, so it is revived before the port opens
        // again.
        instrument.hungUp = false;
        ASSERT_EQ(OpenPort(load, 0), 0);
        transfer();
        // The same transfer runs first on a live line, so the mark checked below can only come
        // from the hang-up.
        EXPECT_FALSE(LineLost(load, 0)) << "a live line";
        instrument.hungUp = true;
        transfer();
        EXPECT_TRUE(LineLost(load, 0));
        // Asked while the line is lost, so the index itself has to be checked.
        EXPECT_FALSE(LineLost(load, kPortCount)) << "no port";
        ClosePort(load, 0);
        EXPECT_FALSE(LineLost(load, 0)) << "a closed port";
    }
    instrument.hungUp = false;
    ASSERT_EQ(OpenPort(load, 0), 0);
    EXPECT_FALSE(LineLost(load, 0)) << "opened again";
}

}  // namespace
}  // namespace vantrel
