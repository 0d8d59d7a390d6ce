#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/serial_device.h"

namespace vantrel {

// Port n is COM(n+1); 256 and above mean no port, and every operation then does nothing.
using PortIndex = std::uint16_t;
constexpr int kPortCount = 256;

// One COM port: the device behind it, and what the load found out about its line.
class SerialPort {
public:
    // A port on a device of its own.
    explicit SerialPort(std::unique_ptr<platform::SerialDevice> device);
    // A port on a device that the caller owns and keeps while the port lives.
    explicit SerialPort(platform::SerialDevice& device) : device_(device) {}
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    platform::SerialDevice& device() { return device_; }

    // Set by the first transfer that finds the device gone; cleared when the port opens or closes.
    bool lineLost = false;
    // Set by the first write that moves nothing for the progress limit; cleared likewise.
    bool lineStalled = false;

private:
    std::unique_ptr<platform::SerialDevice> ownDevice_;
    platform::SerialDevice& device_;
};

struct LoadContext;

// The functions below act on the load's port. Results:
// OpenPort: 0 open and configured; -1 no port, a port already open (left alone) or the
// device failed to open; -2 the device refused access (another program holds it).
int OpenPort(LoadContext& load, PortIndex port);
void ClosePort(LoadContext& load, PortIndex port);
void SetBaudRate(LoadContext& load, PortIndex port, std::uint32_t baudRate);
void PurgeInput(LoadContext& load, PortIndex port);
// -1 no port or port closed; otherwise the number of bytes written (1, or 0 on failure). A
// write that times out with nothing written is repeated 1 ms later, until the byte is out, the
// load is asked to stop, or the line has taken nothing for 10 s: it is then stalled (below).
int WriteByte(LoadContext& load, PortIndex port, std::uint8_t byte);
// Waits up to the one-second read time-out; true only when a byte came.
bool ReadByte(LoadContext& load, PortIndex port, std::uint8_t& byte);
// Writes 1 to 1000 bytes, repeating partial writes 1 ms apart until all are out or a write
// fails. A LoadResult code: 0 the block went out, or a failed write dropped the rest unseen
// (also without a port: the bytes are dropped); 1 (Aborted) the device has gone away (hung up,
// unplugged), or the load was asked to stop before the next write; 2 (TimedOut) the line took
// no byte of the block for 10 s, and is stalled.
int WriteBlock(LoadContext& load, PortIndex port, std::span<const std::uint8_t> bytes);
// True once a write or read on the open port has found the device gone: nothing more goes
// out or comes in until the port is opened again.
bool LineLost(LoadContext& load, PortIndex port);
// True once a write on the open port has moved no byte for 10 s: the line has stopped taking
// bytes without hanging up. Nothing more is offered to it until the port is opened again.
bool LineStalled(LoadContext& load, PortIndex port);

}  // namespace vantrel
