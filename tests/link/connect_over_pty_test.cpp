// The handshake over a real tty against the simulated instrument, for every state it can
// answer in.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>

#include "link/loader_commands.h"
#include "platform/serial_device.h"
#include "simulated_instrument.h"
#include "support/load_bench.h"
#include "support/scaled_clock.h"
#include "support/working_directory.h"

namespace vantrel {
namespace {

struct StateCase {
    std::optional<std::uint8_t> reply;  // none: the instrument stays silent
    int result;
    // Empty when the handshake fails; the test then expects the state it passed in to be
    // untouched.
    std::optional<TargetState> state;
};

void PrintTo(const StateCase& c, std::ostream* out) {
    if (c.reply) {
        *out << "reply " << static_cast<int>(*c.reply);
    } else {
        *out << "silent";
    }
}

class ConnectOverPty : public ::testing::TestWithParam<StateCase> {};

// Runs once per case: starts the instrument on a port in the test's own directory, connects
// through the system serial device, then compares the return code, the state and the bytes
// received.
TEST_P(ConnectOverPty, ReportsTheInstrumentsState) {
    test::WorkingDirectory work;
    test::ScaledClock clock(20);  // the 10 s handshake limit passes in about a second
    sim::InstrumentConfig config;
    config.portDirectory = work.path();
    config.comNumber = 3;
    config.handshakeReply = GetParam().reply;
    sim::SimulatedInstrument instrument(config);
    ASSERT_TRUE(instrument.start()) << instrument.error();
    ::setenv("VANTREL_PORT_DIR", work.path().c_str(), 1);

    auto device = platform::NewSystemSerialDevice(std::cerr);
    test::LoadOnDevice line(*device, clock);
    TargetState state = static_cast<TargetState>(0);
    // Port indexes count from 0, so index 2 opens COM3, the comNumber configured above.
    EXPECT_EQ(ConnectTarget(line.load, 2, state), GetParam().result);
    EXPECT_EQ(state, GetParam().state.value_or(static_cast<TargetState>(0)));

    // The instrument may record the byte only after the connect returns, so this waits up to two
    // seconds before comparing. The equality also rules out a second handshake byte.
    instrument.waitForBytesReceived(1, std::chrono::seconds(2));
    EXPECT_EQ(instrument.receivedBytes(), std::vector<std::uint8_t>{0x00});
    ClosePort(line.load, 2);
}

// 0xB5 and 0xD5 both report maintenance. 0x3C is a reply that matches no state and gives -1, while
// silence gives 2 once the limit has passed.
INSTANTIATE_TEST_SUITE_P(
    EveryState, ConnectOverPty,
    ::testing::Values(StateCase{0xB5, 0, TargetState::Maintenance},
                      StateCase{0xD5, 0, TargetState::Maintenance},
                      StateCase{0xD7, 0, TargetState::HardwareRev02},
                      StateCase{0xD9, 0, TargetState::HardwareRev03},
                      StateCase{0x3C, -1, std::nullopt}, StateCase{std::nullopt, 2, std::nullopt}));

}  // namespace
}  // namespace vantrel
