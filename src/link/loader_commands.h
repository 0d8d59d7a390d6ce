#pragma once

#include <chrono>
#include <cstdint>

#include "link/serial_port.h"

namespace vantrel {

// What the handshake reply says.
enum class TargetState : int { Maintenance = 1, HardwareRev02 = 2, HardwareRev03 = 3 };

// Opens the port and performs the handshake. 0: a known reply, state written; 1 (Aborted):
// the port failed to open and is closed; 2 (TimedOut): no reply in time, or the handshake byte
// could not go out; -1 (Failed): a reply that names no state, state untouched. After 2 and -1
// the port stays open. A load asked to stop stops waiting for the reply.
int ConnectTarget(LoadContext& load, PortIndex port, TargetState& state);

// Asks the instrument for the line speed of the code and follows it; reads no answer. When
// the command cannot go out (the line is stalled) the rate stays.
void SetLinkSpeed(LoadContext& load, std::uint8_t speedCode, PortIndex port);

// The instrument's checksum word, high byte first. On a time-out, or once the line is lost,
// the value assembled so far; a whole word goes to the load's observer.
int QueryChecksum(LoadContext& load, PortIndex port);

// Returns once the calendar clock reads at least `seconds` more than at the call, or once the
// load is asked to stop.
void WaitSeconds(LoadContext& load, int seconds);

// Sleeps for a pause the instrument needs, reported to the load's observer.
void Pause(LoadContext& load, std::chrono::milliseconds duration);

// Waits for the first byte of an answer whose request has just gone out. False once the
// calendar clock reads more than `limitSeconds` past the start of the wait with no byte,
// and after the read under way when the line is lost or stalled (no answer can come then) or
// the load is asked to stop.
bool AwaitAnswer(LoadContext& load, PortIndex port, int limitSeconds, std::uint8_t& answer);

}  // namespace vantrel
