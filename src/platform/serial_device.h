#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::platform {

// How a transfer on the serial device ended.
enum class TransferStatus {
    Done,          // every byte asked for was moved
    TimedOut,      // the time-out ran out first; the count says how far it got
    Failed,        // the device reported an error
    Disconnected,  // the device is gone: the other end hung up or was unplugged
};

struct Transfer {
    std::size_t count = 0;
    TransferStatus status = TransferStatus::Done;
};

enum class OpenResult { Opened, AccessDenied, Failed };

// The COM device the loader talks through. One implementation drives a real tty, the
// tests provide an in-memory instrument. Every operation but open acts on the open device
// and does nothing (or reports Failed) when none is open.
class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Opens a device by its COM name ("COM3", or the device-namespace form "\\.\COM12")
    // for exclusive use.
    virtual OpenResult open(std::string_view comName) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The device the port opened, resolved when it was opened ("/dev/ttyUSB0"); empty while closed.
    virtual std::string openedDevice() const = 0;
    // Why the last open failed, as the line on standard error says it without the program's
    // name ("COM3: /dev/ttyUSB0 is in use by another program ...").
    virtual std::string openFailure() const = 0;

    // Raw 8N1 at the given rate, no flow control, receiver on, modem lines local, a read
    // that returns as soon as one byte is there, DTR off, RTS on; the special characters
    // keep the driver's values.
    virtual void applyLoaderSettings(std::uint32_t baudRate) = 0;
    // Waits until the output queued in the driver has left the line, at most as long as
    // those bytes need at the current rate and a margin: a stalled line does not hold it.
    virtual void drain() = 0;
    // Changes the rate alone.
    virtual void setBaudRate(std::uint32_t baudRate) = 0;
    virtual void setQueueSizes(std::size_t inputBytes, std::size_t outputBytes) = 0;
    virtual void setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) = 0;
    virtual void purge(bool input, bool output) = 0;
    virtual void clearLineErrors() = 0;

    // Writes until every byte is out or the write time-out has run out.
    virtual Transfer write(std::span<const std::uint8_t> bytes) = 0;
    // Returns as soon as at least one byte is there, or after the read time-out.
    virtual Transfer read(std::span<std::uint8_t> into) = 0;
};

// A serial device of this machine (a tty opened through termios), for a port of its own, that
// numbers the ports by the system's list of serial devices; why a port does not open is said on
// `err`.
std::unique_ptr<SerialDevice> NewSystemSerialDevice(std::ostream& err);

}  // namespace vantrel::platform
