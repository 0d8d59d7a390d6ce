#include "link/loader_commands.h"

#include <chrono>

#include "link/load_observer.h"
#include "link/load_stop.h"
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
std::int64_t Elapsed(std::int64_t since) {
    return platform::CurrentClock().calendarSeconds() - since;
}

}  // namespace

bool AwaitAnswer(PortIndex port, int limitSeconds, std::uint8_t& answer) {
    std::int64_t start = platform::CurrentClock().calendarSeconds();
    // A stopped load waits for no answer, not even for one read.
    while (!LoadStopRequested()) {
        if (ReadByte(port, answer)) return true;
        // A request that never went out gets no answer.
        if (LineLost(port) || LineStalled(port)) return false;
        if (Elapsed(start) > limitSeconds) return false;
    }
    return false;
}

void WaitSeconds(int seconds) {
    auto& clock = platform::CurrentClock();
    auto& observer = CurrentLoadObserver();
    observer.pauseStarted(std::chrono::seconds(seconds));
    std::int64_t start = clock.calendarSeconds();
    while (Elapsed(start) < seconds && !LoadStopRequested()) clock.sleep(kClockPollPause);
    observer.pauseEnded();
}

void Pause(std::chrono::milliseconds duration) {
    auto& observer = CurrentLoadObserver();
    observer.pauseStarted(duration);
    platform::CurrentClock().sleep(duration);
    observer.pauseEnded();
}

int ConnectTarget(PortIndex port, TargetState& state) {
    if (OpenPort(port) != 0) {
        ClosePort(port);
        return 1;
    }
    SetBaudRate(port, protocol::kLoaderBaudRate);
    Pause(kSettlePause);
    PurgeInput(port);
    Pause(kSettlePause);
    WriteByte(port, protocol::kHandshake);
    if (LineStalled(port)) return 2;

    std::uint8_t reply = 0;
    if (!AwaitAnswer(port, protocol::kHandshakeLimitSeconds, reply)) return 2;
    CurrentLoadObserver().handshakeReply(reply);
    switch (reply) {
        case protocol::kReplyMaintenance:
        case protocol::kReplyMaintenanceAlternate: state = TargetState::Maintenance; return 0;
        case protocol::kReplyHardwareRev02: state = TargetState::HardwareRev02; return 0;
        case protocol::kReplyHardwareRev03: state = TargetState::HardwareRev03; return 0;
        default: return -1;
    }
}

void SetLinkSpeed(std::uint8_t speedCode, PortIndex port) {
    auto& observer = CurrentLoadObserver();
    const std::uint32_t rate = speedCode == protocol::kSpeedCode57600 ? protocol::kFastBaudRate
                                                                      : protocol::kLoaderBaudRate;
    observer.speedChangeStarted(rate);
    WriteByte(port, protocol::kLinkSpeed);
    WriteByte(port, speedCode);
    // A command that did not go out changes nothing on this side either.
    if (LineStalled(port)) {
        observer.speedChangeEnded();
        return;
    }
    WaitSeconds(protocol::kSettleSeconds);
    if (speedCode == protocol::kSpeedCode19200) {
        SetBaudRate(port, protocol::kLoaderBaudRate);
    } else if (speedCode == protocol::kSpeedCode57600) {
        SetBaudRate(port, protocol::kFastBaudRate);
    }
    Pause(kSettlePause);
    WaitSeconds(protocol::kSettleSeconds);
    PurgeInput(port);
    Pause(kSettlePause);
    observer.speedChangeEnded();
}

int QueryChecksum(PortIndex port) {
    WriteByte(port, protocol::kChecksumRequest);
    WriteByte(port, protocol::kChecksumRequestSecond);
    int value = 0;
    for (int byteIndex = 0; byteIndex < 2; ++byteIndex) {
        value <<= 8;
        WriteByte(port, protocol::kChecksumByteRequest);
        std::uint8_t answer = 0;
        if (!AwaitAnswer(port, protocol::kChecksumByteLimitSeconds, answer)) return value;
        value += answer;
    }
    CurrentLoadObserver().checksumReported(value);
    return value;
}

}  // namespace vantrel
