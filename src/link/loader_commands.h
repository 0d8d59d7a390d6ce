#pragma once

#include <cstdint>

#include "link/serial_port.h"

namespace vantrel {

// What the handshake reply says.
enum class TargetState : int { Maintenance = 1, HardwareRev02 = 2, HardwareRev03 = 3 };

// Opens the port and performs the handshake. 0: a known reply, state written; 1 (Aborted):
// the port failed to open and is closed; 2 (TimedOut): no reply in time; -1 (Failed): a reply
// that names no state, state untouched. After 2 and -1 the port stays open.
int ConnectTarget(PortIndex port, TargetState& state);

// Asks the instrument for the line speed of the code and follows it; reads no answer.
void SetLinkSpeed(std::uint8_t speedCode, PortIndex port);

// The instrument's checksum word, high byte first. On a time-out, or once the line is lost,
// the value assembled so far.
int QueryChecksum(PortIndex port);

// Returns once the calendar clock reads at least `seconds` more than at the call.
void WaitSeconds(int seconds);

// Waits for the first byte of an answer whose request has just gone out. False once the
// calendar clock reads more than `limitSeconds` past the start of the wait with no byte,
// and at once when the line is lost: no answer can come then.
bool AwaitAnswer(PortIndex port, int limitSeconds, std::uint8_t& answer);

}  // namespace vantrel
