/*
 * Carries out the short exchanges with the instrument: the handshake, the change of line speed and
 * the checksum query. ConnectTarget comes first, since it opens the port that the others write to.
 * Requests go out byte by byte, and AwaitAnswer collects each reply, giving up on the time limit,
 * a stop request or the lost and stalled flags that the port keeps. Waits measured in seconds
 * follow the calendar clock, while the short pauses are plain sleeps.
 */
#include "link/loader_commands.h"

#include <chrono>

#include "link/failure_detail.h"
#include "link/load_context.h"
#include "link/protocol.h"
#include "platform/clock.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// The instrument needs a moment around a purge before it listens again.
constexpr auto kSettlePause = 100ms;
// WaitSeconds reads the clock this often: short against a second, long enough to leave the
// core free.
constexpr auto kClockPollPause = 5ms;

// A clock set back counts as no time elapsed.
std::int64_t Elapsed(LoadContext& load, std::int64_t since) {
    // The difference can be negative, which lies below the limits it is compared with, so the wait
    // simply goes on.
    return load.clock.calendarSeconds() - since;
}

}  // namespace

// The answer is written only when a byte arrives; on false it keeps the caller's value.
bool AwaitAnswer(LoadContext& load, PortIndex port, int limitSeconds, std::uint8_t& answer) {
    std::int64_t start = load.clock.calendarSeconds();
    // A stopped load waits for no answer, not even for one read.
    while (!LoadStopRequested(load)) {
        // The read itself blocks for up to the one-second timeout set by OpenPort, so the loop
        // needs no sleep of its own.
        if (ReadByte(load, port, answer)) return true;
        // A request that never went out gets no answer.
        if (LineLost(load, port) || LineStalled(load, port)) return false;
        // Whole seconds call for "more than": with a limit of 10 and a start late in second 100,
        // the wait ends at 111, never before ten full seconds. Testing for 10 could end it after
        // little more than nine.
        if (Elapsed(load, start) > limitSeconds) return false;
    }
    return false;
}

void WaitSeconds(LoadContext& load, int seconds) {
    auto& clock = load.clock;
    auto& observer = load.observer;
    observer.pauseStarted(std::chrono::seconds(seconds));
    // The start may fall anywhere within its second: a 2-second wait begun late in second 100 ends
    // as the clock turns to 102, little more than one second later.
    std::int64_t start = clock.calendarSeconds();
    while (Elapsed(load, start) < seconds && !LoadStopRequested(load)) clock.sleep(kClockPollPause);
    observer.pauseEnded();
}

void Pause(LoadContext& load, std::chrono::milliseconds duration) {
    auto& observer = load.observer;
    observer.pauseStarted(duration);
    // This sleep does not look at the stop token, so a stop request is noticed only after the full
    // duration.
    load.clock.sleep(duration);
    observer.pauseEnded();
}

int ConnectTarget(LoadContext& load, PortIndex port, TargetState& state) {
    if (OpenPort(load, port) != 0) {
        // Does nothing if the device never opened. OpenPort also refuses a device that is already
        // open, and in that case this closes it.
        ClosePort(load, port);
        return 1;
    }
    SetBaudRate(load, port, protocol::kLoaderBaudRate);
    Pause(load, kSettlePause);
    // Drops bytes received before the handshake, since the first byte read afterwards is taken as
    // the reply.
    PurgeInput(load, port);
    Pause(load, kSettlePause);
    WriteByte(load, port, protocol::kHandshake);
    if (LineStalled(load, port)) return 2;

    std::uint8_t reply = 0;
    // A stop request or a lost line during the wait also comes out as 2.
    if (!AwaitAnswer(load, port, protocol::kHandshakeLimitSeconds, reply)) return 2;
    load.observer.handshakeReply(reply);
    switch (reply) {
        case protocol::kReplyMaintenance:
        case protocol::kReplyMaintenanceAlternate: state = TargetState::Maintenance; return 0;
        case protocol::kReplyHardwareRev02: state = TargetState::HardwareRev02; return 0;
        case protocol::kReplyHardwareRev03: state = TargetState::HardwareRev03; return 0;
        default: break;
    }
    SetFailureDetail(load, "The instrument answered the handshake with " + ByteText(reply) +
                               "; its loader answers " + ByteText(protocol::kReplyHardwareRev02) +
                               " (revision 02), " + ByteText(protocol::kReplyHardwareRev03) +
                               " (revision 03), " + ByteText(protocol::kReplyMaintenance) + " or " +
                               ByteText(protocol::kReplyMaintenanceAlternate) +
                               " (maintenance state).");
    return -1;
}

void SetLinkSpeed(LoadContext& load, std::uint8_t speedCode, PortIndex port) {
    auto& observer = load.observer;
    const std::uint32_t rate = speedCode == protocol::kSpeedCode57600 ? protocol::kFastBaudRate
                                                                      : protocol::kLoaderBaudRate;
    observer.speedChangeStarted(rate);
    WriteByte(load, port, protocol::kLinkSpeed);
    WriteByte(load, port, speedCode);
    // A command that did not go out changes nothing on this side either.
    if (LineStalled(load, port)) {
        // Keeps the start and end reports paired on the early return too.
        observer.speedChangeEnded();
        return;
    }
    // The command has gone out at the old rate; the instrument gets this time to switch before the
    // host follows.
    WaitSeconds(load, protocol::kSettleSeconds);
    if (speedCode == protocol::kSpeedCode19200) {
        SetBaudRate(load, port, protocol::kLoaderBaudRate);
    } else if (speedCode == protocol::kSpeedCode57600) {
        SetBaudRate(load, port, protocol::kFastBaudRate);
    }
    Pause(load, kSettlePause);
    WaitSeconds(load, protocol::kSettleSeconds);
    // Purging after the second wait keeps bytes that came in during the change from being read as
    // the answer to a later command.
    PurgeInput(load, port);
    Pause(load, kSettlePause);
    observer.speedChangeEnded();
}

int QueryChecksum(LoadContext& load, PortIndex port) {
    WriteByte(load, port, protocol::kChecksumRequest);
    WriteByte(load, port, protocol::kChecksumRequestSecond);
    int value = 0;
    for (int byteIndex = 0; byteIndex < 2; ++byteIndex) {
        // Makes room for the next byte: answers 0x12 and 0x34 give 0x12, then 0x1200, then 0x1234.
        // If the second never comes, 0x1200 is returned; if the first fails, 0.
        value <<= 8;
        WriteByte(load, port, protocol::kChecksumByteRequest);
        std::uint8_t answer = 0;
        if (!AwaitAnswer(load, port, protocol::kChecksumByteLimitSeconds, answer)) return value;
        value += answer;
    }
    // Reached only with both bytes in, so a reported 0 is a word the instrument really sent.
    load.observer.checksumReported(value);
    return value;
}

}  // namespace vantrel
