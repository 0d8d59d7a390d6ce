#include "link/loader_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <stop_token>

#include "link/load_stop.h"
#include "link/protocol.h"
#include "support/scripted_instrument.h"

namespace vantrel {
namespace {

using test::FakeClock;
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
    FakeClock clock;
    ScriptedInstrument instrument(clock);
    std::uint8_t reply = GetParam().reply;
    instrument.respond = [reply](std::uint8_t byte) {
        return byte == 0x00 ? std::vector<std::uint8_t>{reply, 0xD7} : std::vector<std::uint8_t>{};
    };
    TargetState state = static_cast<TargetState>(0);

    EXPECT_EQ(ConnectTarget(0, state), GetParam().result);

    // One handshake byte, one read: the first reply byte is the answer.
    EXPECT_THAT(instrument.events, ElementsAreArray(ConnectEvents(ScriptedInstrument::Hex(reply))));
    EXPECT_EQ(state, GetParam().state.value_or(static_cast<TargetState>(0)));
    EXPECT_TRUE(instrument.isOpen());
    ClosePort(0);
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
        FakeClock clock(startMs);
        ScriptedInstrument instrument(clock);
        TargetState state = TargetState::Maintenance;

        EXPECT_EQ(ConnectTarget(0, state), 2);

        // The wait starts after the two 100 ms pauses; each silent read takes one second.
        // The reading 11 whole seconds past the start ends it, the one 10 past does not.
        EXPECT_EQ(clock.now(), startMs + 200 + 11'000) << "start " << startMs;
        EXPECT_EQ(std::count_if(instrument.events.begin(), instrument.events.end(),
                                [](const std::string& event) { return event.ends_with(" read -"); }),
                  11);
        EXPECT_EQ(state, TargetState::Maintenance);
        EXPECT_TRUE(instrument.isOpen()) << "the port stays open for the reset";
        ClosePort(0);
    }
}

TEST(ConnectTarget, PortThatFailsToOpenIsAbortedAndClosed) {
    for (auto failure : {platform::OpenResult::Failed, platform::OpenResult::AccessDenied}) {
        FakeClock clock;
        ScriptedInstrument instrument(clock);
        instrument.openResult = failure;
        TargetState state = TargetState::HardwareRev02;
        EXPECT_EQ(ConnectTarget(4, state), 1);
        EXPECT_THAT(instrument.events, ElementsAre("0 open COM5"));
    }
}

TEST(ConnectTarget, PortStillOpenFromAnEarlierLoadIsClosed) {
    FakeClock clock;
    ScriptedInstrument instrument(clock);
    ASSERT_EQ(OpenPort(0), 0);
    instrument.events.clear();
    TargetState state = TargetState::HardwareRev02;

    EXPECT_EQ(ConnectTarget(0, state), 1);

    EXPECT_THAT(instrument.events, ElementsAre("0 close"));
    EXPECT_FALSE(instrument.isOpen());
}

TEST(ConnectTarget, NoPortTouchesNoDevice) {
    FakeClock clock;
    ScriptedInstrument instrument(clock);
    TargetState state = TargetState::HardwareRev02;
    EXPECT_EQ(ConnectTarget(256, state), 1);
    EXPECT_EQ(ConnectTarget(static_cast<PortIndex>(-1), state), 1);
    EXPECT_TRUE(instrument.events.empty());
}

struct SpeedCase {
    std::uint8_t code;
    std::optional<std::string> baudEvent;
};

void PrintTo(const SpeedCase& c, std::ostream* out) { *out << "code " << ScriptedInstrument::Hex(c.code); }

class SetLinkSpeedTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SetLinkSpeedTest, SendsBothBytesWaitsTwiceAndPurges) {
    FakeClock clock;
    ScriptedInstrument instrument(clock);
    ASSERT_EQ(OpenPort(0), 0);
    instrument.events.clear();

    SetLinkSpeed(GetParam().code, 0);

    std::vector<std::string> expected = {"0 write 08", "0 write " + ScriptedInstrument::Hex(GetParam().code)};
    // Bytes still queued leave the line at the old rate before it changes.
    if (GetParam().baudEvent) {
        expected.push_back("2000 drain");
        expected.push_back("2000 " + *GetParam().baudEvent);
    }
    expected.push_back("4000 purge in");
    EXPECT_THAT(instrument.events, ElementsAreArray(expected));
    EXPECT_EQ(clock.now(), 4100);
    ClosePort(0);
}

INSTANTIATE_TEST_SUITE_P(Codes, SetLinkSpeedTest,
                         ::testing::Values(SpeedCase{0x39, "baud 57600"},
                                           SpeedCase{0x13, "baud 19200"},
                                           SpeedCase{0x20, std::nullopt}));

TEST(SetLinkSpeed, UnknownCodeKeepsTheRate) {
    FakeClock clock;
    ScriptedInstrument instrument(clock);
    ASSERT_EQ(OpenPort(0), 0);
    SetLinkSpeed(0x39, 0);
    SetLinkSpeed(0x07, 0);
    EXPECT_EQ(instrument.baudRate, 57600u);
    ClosePort(0);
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
    FakeClock clock;
    ScriptedInstrument instrument(clock);
    ASSERT_EQ(OpenPort(0), 0);
    instrument.events.clear();
    std::size_t next = 0;
    auto answers = GetParam().answers;
    instrument.respond = [&](std::uint8_t byte) {
        if (byte == 0x01 && next < answers.size()) return std::vector<std::uint8_t>{answers[next++]};
        return std::vector<std::uint8_t>{};
    };

    EXPECT_EQ(QueryChecksum(0), GetParam().word);

    std::vector<std::uint8_t> requests(instrument.written.begin(), instrument.written.end());
    std::vector<std::uint8_t> expectedRequests = {0x09, 0x07, 0x01};
    if (answers.size() >= 1) expectedRequests.push_back(0x01);
    EXPECT_EQ(requests, expectedRequests);
    EXPECT_EQ(clock.now(), GetParam().endMs);
    ClosePort(0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QueryChecksumTest,
    ::testing::Values(ChecksumCase{{0x12, 0x34}, 0x1234, 0}, ChecksumCase{{0xFF, 0xFF}, 0xFFFF, 0},
                      // Silence: the value so far, once the clock reads 61 s past the request.
                      ChecksumCase{{}, 0, 61000}, ChecksumCase{{0x12}, 0x1200, 61000}));

// A device gone takes its requests nowhere: the query stops at the first dead read instead of
// waiting out the limit, and the line tells the caller why.
TEST(QueryChecksum, DeviceGoneStopsAtTheFirstDeadRead) {
    FakeClock clock;
    ScriptedInstrument instrument(clock);
    ASSERT_EQ(OpenPort(0), 0);
    instrument.hungUp = true;

    EXPECT_EQ(QueryChecksum(0), 0);

    EXPECT_EQ(clock.now(), 1000);
    EXPECT_TRUE(LineLost(0));
    ClosePort(0);
}

// A line that takes no byte for ten seconds: the command never went out, so nothing waits
// for its answer or follows it.
TEST(ConnectTarget, HandshakeByteTheLineNeverTakesTimesOutWithoutAWaitForTheReply) {
    FakeClock clock;
    ScriptedInstrument instrument(clock);
    instrument.writeLimits = std::deque<std::size_t>(30, 0);
    TargetState state = TargetState::Maintenance;

    EXPECT_EQ(ConnectTarget(0, state), 2);

    EXPECT_EQ(clock.now(), 200 + 11 * 1000 + 10);
    EXPECT_TRUE(std::none_of(instrument.events.begin(), instrument.events.end(),
                             [](const std::string& event) { return event.ends_with(" read -"); }));
    ClosePort(0);
}

TEST(SetLinkSpeed, CommandTheLineNeverTakesLeavesTheRateAlone) {
    FakeClock clock;
    ScriptedInstrument instrument(clock);
    ASSERT_EQ(OpenPort(0), 0);
    instrument.events.clear();
    instrument.writeLimits = std::deque<std::size_t>(30, 0);

    SetLinkSpeed(protocol::kSpeedCode57600, 0);

    // Eleven tries of the first byte; the second is not offered to a stalled line.
    EXPECT_EQ(instrument.events.size(), 11u);
    EXPECT_EQ(instrument.baudRate, protocol::kLoaderBaudRate);
    EXPECT_EQ(clock.now(), 11 * 1000 + 10);
    ClosePort(0);
}

// A load asked to stop waits for no answer, not even one read, and ends a pause at once. A stop
// that comes during a read ends the wait after that read (StoppedLoad, in the sequence's tests).
TEST(LoadStop, EndsWaitsAtTheirNextStep) {
    FakeClock clock;
    ScriptedInstrument instrument(clock);
    ASSERT_EQ(OpenPort(0), 0);
    std::stop_source stop;
    LoadStopScope scope(stop.get_token());
    stop.request_stop();

    std::uint8_t answer = 0;
    const auto eventsBefore = instrument.events.size();
    EXPECT_FALSE(AwaitAnswer(0, protocol::kEraseLimitSeconds, answer));
    EXPECT_EQ(clock.now(), 0);
    EXPECT_EQ(instrument.events.size(), eventsBefore) << "no read";
    WaitSeconds(protocol::kSettleSeconds);
    EXPECT_EQ(clock.now(), 0);
    ClosePort(0);
}

TEST(WaitSeconds, CountsWholeCalendarSeconds) {
    // From 0.999 s the clock reads 2 whole seconds more at 2.000 s: just over one second.
    FakeClock clock(999);
    WaitSeconds(2);
    EXPECT_EQ(clock.now() / 1000, 2);
    EXPECT_LE(clock.now(), 2005);

    FakeClock aligned(0);
    WaitSeconds(2);
    EXPECT_EQ(aligned.now(), 2000);
}

}  // namespace
}  // namespace vantrel
