#include "link/serial_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <utility>
#include <vector>

#include "support/scripted_instrument.h"

namespace vantrel {
namespace {

using test::FakeClock;
using test::ScriptedInstrument;
using ::testing::ElementsAre;

class SerialPort : public ::testing::Test {
protected:
    void TearDown() override { ClosePort(0); }
    FakeClock clock;
    ScriptedInstrument instrument{clock};
};

TEST_F(SerialPort, DeviceNameByIndex) {
    for (auto [index, name] : {std::pair<PortIndex, const char*>{0, "COM1"},
                               {8, "COM9"},
                               {9, "\\\\.\\COM10"},
                               {255, "\\\\.\\COM256"}}) {
        instrument.events.clear();
        EXPECT_EQ(OpenPort(index), 0);
        EXPECT_EQ(instrument.events.front(), std::string("0 open ") + name);
        ClosePort(index);
    }
}

TEST_F(SerialPort, OpenConfiguresTheLineThenPurgesBothWays) {
    EXPECT_EQ(OpenPort(3), 0);
    EXPECT_THAT(instrument.events, ElementsAre("0 open COM4", "0 settings 19200", "0 queues 524288 32768",
                                               "0 purge in out", "0 timeouts 1000 1000"));
}

TEST_F(SerialPort, OpenFailuresAreReportedAndLeaveThePortClosed) {
    instrument.openResult = platform::OpenResult::AccessDenied;
    EXPECT_EQ(OpenPort(0), -2);
    EXPECT_FALSE(instrument.isOpen());
    instrument.openResult = platform::OpenResult::Failed;
    EXPECT_EQ(OpenPort(0), -1);
    EXPECT_FALSE(instrument.isOpen());
}

TEST_F(SerialPort, SecondOpenIsRefusedAndLeavesTheOpenPortAlone) {
    ASSERT_EQ(OpenPort(0), 0);
    instrument.events.clear();
    EXPECT_EQ(OpenPort(1), -1);
    EXPECT_TRUE(instrument.events.empty());
    EXPECT_EQ(WriteByte(1, 0x42), 1) << "every index below 256 reaches the one open port";
}

TEST_F(SerialPort, IndexOf256OrMoreIsNoPortAndTouchesNothing) {
    ASSERT_EQ(OpenPort(0), 0);
    instrument.events.clear();
    instrument.respond = [](std::uint8_t) { return std::vector<std::uint8_t>{0x55}; };
    for (PortIndex none : {PortIndex{256}, PortIndex{1000}, static_cast<PortIndex>(-1)}) {
        EXPECT_EQ(OpenPort(none), -1);
        EXPECT_EQ(WriteByte(none, 0x00), -1);
        std::uint8_t byte = 0;
        EXPECT_FALSE(ReadByte(none, byte));
        const std::uint8_t block[3] = {1, 2, 3};
        EXPECT_TRUE(WriteBlock(none, block));
        SetBaudRate(none, 57600);
        PurgeInput(none);
        ClosePort(none);
    }
    EXPECT_TRUE(instrument.events.empty());
    EXPECT_TRUE(instrument.isOpen());
}

TEST_F(SerialPort, ClosedPortAnswersAtOnce) {
    std::uint8_t byte = 0;
    EXPECT_EQ(WriteByte(0, 0x00), -1);
    EXPECT_FALSE(ReadByte(0, byte));
    EXPECT_EQ(clock.now(), 0);
    EXPECT_TRUE(instrument.events.empty());
}

TEST_F(SerialPort, EveryTransferClearsTheLineErrorsFirst) {
    ASSERT_EQ(OpenPort(0), 0);
    std::uint8_t byte = 0;
    const std::uint8_t block[2] = {1, 2};
    WriteByte(0, 0x00);
    ReadByte(0, byte);
    WriteBlock(0, block);
    EXPECT_EQ(instrument.lineErrorClears, 3);
}

TEST_F(SerialPort, BlockWrittenInPartsIsFinishedOneMillisecondApart) {
    ASSERT_EQ(OpenPort(0), 0);
    instrument.events.clear();
    instrument.writeLimits = {400, 0, 350};
    std::vector<std::uint8_t> block(1000);
    std::iota(block.begin(), block.end(), 0);

    EXPECT_TRUE(WriteBlock(0, block));

    // Each partial write took its one-second time-out, then the rest went 1 ms later.
    EXPECT_THAT(instrument.events, ElementsAre("0 write [400]", "1001 write [0]", "2002 write [350]",
                                               "3003 write [250]"));
    EXPECT_EQ(instrument.written, block);
}

TEST_F(SerialPort, BlockToADeviceThatIsGoneIsReported) {
    ASSERT_EQ(OpenPort(0), 0);
    instrument.hungUp = true;
    const std::uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_FALSE(WriteBlock(0, block));
    EXPECT_EQ(WriteByte(0, 0x01), 0);
}

// Whichever transfer finds the device gone marks the line lost, until the port opens again.
TEST_F(SerialPort, LineIsLostFromTheFirstTransferThatFindsTheDeviceGone) {
    const std::vector<std::pair<const char*, std::function<void()>>> transfers = {
        {"WriteByte", [] { WriteByte(0, 0x01); }},
        {"ReadByte", [] { std::uint8_t byte = 0; ReadByte(0, byte); }},
        {"WriteBlock", [] { const std::uint8_t block[2] = {}; WriteBlock(0, block); }},
    };
    for (const auto& [name, transfer] : transfers) {
        SCOPED_TRACE(name);
        instrument.hungUp = false;
        ASSERT_EQ(OpenPort(0), 0);
        transfer();
        EXPECT_FALSE(LineLost(0)) << "a live line";
        instrument.hungUp = true;
        transfer();
        EXPECT_TRUE(LineLost(0));
        EXPECT_FALSE(LineLost(kPortCount)) << "no port";
        ClosePort(0);
        EXPECT_FALSE(LineLost(0)) << "a closed port";
    }
    instrument.hungUp = false;
    ASSERT_EQ(OpenPort(0), 0);
    EXPECT_FALSE(LineLost(0)) << "opened again";
}

}  // namespace
}  // namespace vantrel
