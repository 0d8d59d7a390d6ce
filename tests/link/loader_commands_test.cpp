#include "link/loader_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <stop_token>

#include "link/protocol.h"
#include "support/load_bench.h"

namespace vantrel {
namespace {

using test::ScriptedInstrument;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<std::string> ConnectEvents(const std::string& answer) {
    return {"0 open COM1",           "0 settings 19200", "0 queues 524288 32768",
            "0 purge in out",        "0 timeouts 1000 1000", "0 drain",  "0 baud 19200",
            "100 purge in",          "200 write 00",         "200 read " + answer};
}

struct HandshakeCase {
    std::uint8_t reply;
    int result;
    std::optional<TargetState> state;
};

void PrintTo(const HandshakeCase& c, std::ostream* out) { *out << "reply " << ScriptedInstrument::Hex(c.reply); }

class HandshakeTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(HandshakeTest, ReplyByteDecidesTheState) {
    test::LoadBench bench;
    std::uint8_t reply = GetParam().reply;
    bench.instrument.respond = [reply](std::uint8_t byte) {
        return byte == 0x00 ? std::vector<std::uint8_t>{reply, 0xD7} : std::vector<std::uint8_t>{};
    };
    TargetState state = static_cast<TargetState>(0);

    EXPECT_EQ(ConnectTarget(bench.load, 0, state), GetParam().result);

    // One handshake byte, one read: the first reply byte is the answer.
    EXPECT_THAT(bench.instrument.events,
                ElementsAreArray(ConnectEvents(ScriptedInstrument::Hex(reply))));
    EXPECT_EQ(state, GetParam().state.value_or(static_cast<TargetState>(0)));
    EXPECT_TRUE(bench.instrument.isOpen());
    ClosePort(bench.load, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryReply, HandshakeTest,
    ::testing::Values(HandshakeCase{0xB5, 0, TargetState::Maintenance},
                      HandshakeCase{0xD5, 0, TargetState::Maintenance},
                      HandshakeCase{0xD7, 0, TargetState::HardwareRev02},
                      HandshakeCase{0xD9, 0, TargetState::HardwareRev03},
                      HandshakeCase{0x00, -1, std::nullopt}, HandshakeCase{0xC6, -1, std::nullopt},
                      HandshakeCase{0xFF, -1, std::nullopt}));

TEST(ConnectTarget, SilentInstrumentTimesOutAtTheFirstReadingElevenSecondsOn) {
    for (int startMs : {0, 999}) {
        test::LoadBench bench(startMs);
        TargetState state = TargetState::Maintenance;

        EXPECT_EQ(ConnectTarget(bench.load, 0, state), 2);

        // The wait starts after the two 100 ms pauses; each silent read takes one second.
        // The reading 11 whole seconds past the start ends it, the one 10 past does not.
        EXPECT_EQ(bench.clock.now(), startMs + 200 + 11'000) << "start " << startMs;
        EXPECT_EQ(
            std::count_if(bench.instrument.events.begin(), bench.instrument.events.end(),
                          [](const std::string& event) { return event.ends_with(" read -"); }),
            11);
        EXPECT_EQ(state, TargetState::Maintenance);
        EXPECT_TRUE(bench.instrument.isOpen()) << "the port stays open for the reset";
        ClosePort(bench.load, 0);
    }
}

TEST(ConnectTarget, PortThatFailsToOpenIsAbortedAndClosed) {
    for (auto failure : {platform::OpenResult::Failed, platform::OpenResult::AccessDenied}) {
        test::LoadBench bench;
        bench.instrument.openResult = failure;
        TargetState state = TargetState::HardwareRev02;
        EXPECT_EQ(ConnectTarget(bench.load, 4, state), 1);
        EXPECT_THAT(bench.instrument.events, ElementsAre("0 open COM5"));
    }
}

TEST(ConnectTarget, PortStillOpenFromAnEarlierLoadIsClosed) {
    test::LoadBench bench;
    ASSERT_EQ(OpenPort(bench.load, 0), 0);
    bench.instrument.events.clear();
    TargetState state = TargetState::HardwareRev02;

    EXPECT_EQ(ConnectTarget(bench.load, 0, state), 1);

    EXPECT_THAT(bench.instrument.events, ElementsAre("0 close"));
    EXPECT_FALSE(bench.instrument.isOpen());
}

TEST(ConnectTarget, NoPortTouchesNoDevice) {
    test::LoadBench bench;
    TargetState state = TargetState::HardwareRev02;
    EXPECT_EQ(ConnectTarget(bench.load, 256, state), 1);
    EXPECT_EQ(ConnectTarget(bench.load, static_cast<PortIndex>(-1), state), 1);
    EXPECT_TRUE(bench.instrument.events.empty());
}

struct SpeedCase {
    std::uint8_t code;
    std::optional<std::string> baudEvent;
};

void PrintTo(const SpeedCase& c, std::ostream* out) { *out << "code " << ScriptedInstrument::Hex(c.code); }

class SetLinkSpeedTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SetLinkSpeedTest, SendsBothBytesWaitsTwiceAndPurges) {
    test::LoadBench bench;
    ASSERT_EQ(OpenPort(bench.load, 0), 0);
    bench.instrument.events.clear();

    SetLinkSpeed(bench.load, GetParam().code, 0);

    std::vector<std::string> expected = {"0 write 08", "0 write " + ScriptedInstrument::Hex(GetParam().code)};
    // Bytes still queued leave the line at the old rate before it changes.
    if (GetParam().baudEvent) {
        expected.push_back("2000 drain");
        expected.push_back("2000 " + *GetParam().baudEvent);
    }
    expected.push_back("4000 purge in");
    EXPECT_THAT(bench.instrument.events, ElementsAreArray(expected));
    EXPECT_EQ(bench.clock.now(), 4100);
    ClosePort(bench.load, 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, SetLinkSpeedTest,
                         ::testing::Values(SpeedCase{0x39, "baud 57600"},
                                           SpeedCase{0x13, "baud 19200"},
                                           SpeedCase{0x20, std::nullopt}));

TEST(SetLinkSpeed, UnknownCodeKeepsTheRate) {
    test::LoadBench bench;
    ASSERT_EQ(OpenPort(bench.load, 0), 0);
    SetLinkSpeed(bench.load, 0x39, 0);
    SetLinkSpeed(bench.load, 0x07, 0);
    EXPECT_EQ(bench.instrument.baudRate, 57600u);
    ClosePort(bench.load, 0);
}

struct ChecksumCase {
    std::vector<std::uint8_t> answers;  // one per byte request, in order
    int word;
    std::int64_t endMs;
};

void PrintTo(const ChecksumCase& c, std::ostream* out) {
    *out << c.answers.size() << " answers, word " << c.word;
}

class QueryChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(QueryChecksumTest, AssemblesTheWordHighByteFirst) {
    test::LoadBench bench;
    ASSERT_EQ(OpenPort(bench.load, 0), 0);
    bench.instrument.events.clear();
    std::size_t next = 0;
    auto answers = GetParam().answers;
    bench.instrument.respond = [&](std::uint8_t byte) {
        if (byte == 0x01 && next < answers.size())
            return std::vector<std::uint8_t>{answers[next++]};
        return std::vector<std::uint8_t>{};
    };

    EXPECT_EQ(QueryChecksum(bench.load, 0), GetParam().word);

    std::vector<std::uint8_t> requests(bench.instrument.written.begin(),
                                       bench.instrument.written.end());
    std::vector<std::uint8_t> expectedRequests = {0x09, 0x07, 0x01};
    if (answers.size() >= 1) expectedRequests.push_back(0x01);
    EXPECT_EQ(requests, expectedRequests);
    EXPECT_EQ(bench.clock.now(), GetParam().endMs);
    ClosePort(bench.load, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QueryChecksumTest,
    ::testing::Values(ChecksumCase{{0x12, 0x34}, 0x1234, 0}, ChecksumCase{{0xFF, 0xFF}, 0xFFFF, 0},
                      // Silence: the value so far, once the clock reads 61 s past the request.
                      ChecksumCase{{}, 0, 61000}, ChecksumCase{{0x12}, 0x1200, 61000}));

// A device gone takes its requests nowhere: the query stops at the first dead read instead of
// waiting out the limit, and the line tells the caller why.
TEST(QueryChecksum, DeviceGoneStopsAtTheFirstDeadRead) {
    test::LoadBench bench;
    ASSERT_EQ(OpenPort(bench.load, 0), 0);
    bench.instrument.hungUp = true;

    EXPECT_EQ(QueryChecksum(bench.load, 0), 0);

    EXPECT_EQ(bench.clock.now(), 1000);
    EXPECT_TRUE(LineLost(bench.load, 0));
    ClosePort(bench.load, 0);
}

// A line that takes no byte for ten seconds: the command never went out, so nothing waits
// for its answer or follows it.
TEST(ConnectTarget, HandshakeByteTheLineNeverTakesTimesOutWithoutAWaitForTheReply) {
    test::LoadBench bench;
    bench.instrument.writeLimits = std::deque<std::size_t>(30, 0);
    TargetState state = TargetState::Maintenance;

    EXPECT_EQ(ConnectTarget(bench.load, 0, state), 2);

    EXPECT_EQ(bench.clock.now(), 200 + 11 * 1000 + 10);
    EXPECT_TRUE(std::none_of(bench.instrument.events.begin(), bench.instrument.events.end(),
                             [](const std::string& event) { return event.ends_with(" read -"); }));
    ClosePort(bench.load, 0);
}

TEST(SetLinkSpeed, CommandTheLineNeverTakesLeavesTheRateAlone) {
    test::LoadBench bench;
    ASSERT_EQ(OpenPort(bench.load, 0), 0);
    bench.instrument.events.clear();
    bench.instrument.writeLimits = std::deque<std::size_t>(30, 0);

    SetLinkSpeed(bench.load, protocol::kSpeedCode57600, 0);

    // Eleven tries of the first byte; the second is not offered to a stalled line.
    EXPECT_EQ(bench.instrument.events.size(), 11u);
    EXPECT_EQ(bench.instrument.baudRate, protocol::kLoaderBaudRate);
    EXPECT_EQ(bench.clock.now(), 11 * 1000 + 10);
    ClosePort(bench.load, 0);
}

// A load asked to stop waits for no answer, not even one read, and ends a pause at once. A stop
// that comes during a read ends the wait after that read (StoppedLoad, in the sequence's tests).
TEST(LoadStop, EndsWaitsAtTheirNextStep) {
    test::LoadBench bench;
    ASSERT_EQ(OpenPort(bench.load, 0), 0);
    bench.stop.request_stop();

    std::uint8_t answer = 0;
    const auto eventsBefore = bench.instrument.events.size();
    EXPECT_FALSE(AwaitAnswer(bench.load, 0, protocol::kEraseLimitSeconds, answer));
    EXPECT_EQ(bench.clock.now(), 0);
    EXPECT_EQ(bench.instrument.events.size(), eventsBefore) << "no read";
    WaitSeconds(bench.load, protocol::kSettleSeconds);
    EXPECT_EQ(bench.clock.now(), 0);
    ClosePort(bench.load, 0);
}

TEST(WaitSeconds, CountsWholeCalendarSeconds) {
    // From 0.999 s the clock reads 2 whole seconds more at 2.000 s: just over one second.
    test::LoadBench bench(999);
    WaitSeconds(bench.load, 2);
    EXPECT_EQ(bench.clock.now() / 1000, 2);
    EXPECT_LE(bench.clock.now(), 2005);

    test::LoadBench aligned(0);
    WaitSeconds(aligned.load, 2);
    EXPECT_EQ(aligned.clock.now(), 2000);
}

}  // namespace
}  // namespace vantrel
