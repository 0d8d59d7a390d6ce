#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/serial_device.h"
#include "platform/serial_ports.h"

namespace vantrel::platform {

// What a handle opened by a COM name is when it is no serial port ("is a file", "is a pipe",
// "is a device with no line settings (...)"); none for a communications device whose line
// settings can be read.
std::optional<std::string> NoSerialPort(HANDLE handle);

// A COM port driven through the Win32 communications API: exclusive synchronous open of
// \\.\COMn, the line settings in the driver's DCB, the driver's own read and write time-outs.
// A port that cannot be opened, or that is no serial port, is explained in one line on `err`
// (the load's standard error): the port, the cause and the fix. Once the port is open, what the
// driver makes of a setting is not checked: the port is used with whatever settings it holds.
// Only the read time-out is made sure of: until the driver has taken it, a read waits here, on
// the driver's input queue, and never in the driver, which might wait for ever.
class Win32SerialDevice final : public SerialDevice {
public:
    // `devices` is the machine's list of serial ports, for the device behind a COM name and the
    // ports present when one is missing.
    Win32SerialDevice(std::ostream& err, SerialDeviceSource& devices)
        : err_(err), devices_(devices) {}
    Win32SerialDevice(const Win32SerialDevice&) = delete;
    Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;
    ~Win32SerialDevice() override;

    OpenResult open(std::string_view comName) override;
    void close() override;
    bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
    std::string openedDevice() const override { return openedDevice_; }
    std::string openFailure() const override { return failure_; }

    void applyLoaderSettings(std::uint32_t baudRate) override;
    void drain() override;
    void setBaudRate(std::uint32_t baudRate) override;
    void setQueueSizes(std::size_t inputBytes, std::size_t outputBytes) override;
    // A read returns as soon as the bytes asked for are there (one, for the loader), or after
    // `read`; a write returns when all its bytes are written, or after `write` with only part.
    void setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override;
    void purge(bool input, bool output) override;
    void clearLineErrors() override;

    Transfer write(std::span<const std::uint8_t> bytes) override;
    Transfer read(std::span<std::uint8_t> into) override;

private:
    // Says why the port did not open, on `err` and in openFailure().
    OpenResult failed(OpenResult result, const std::string& port, const std::string& text);
    // The bytes the driver still holds for the line; none when it cannot tell.
    DWORD queuedOutput() const;
    // A read while the driver holds time-outs other than ours: it takes only bytes that are
    // already in the driver's input queue.
    Transfer readQueued(std::span<std::uint8_t> into);

    std::ostream& err_;
    SerialDeviceSource& devices_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string openedDevice_;
    std::string failure_;
    std::uint32_t baudRate_ = 0;
    std::chrono::milliseconds readTimeout_{1000};
    // Whether the driver took the time-outs last set; until then they are another program's,
    // or none at all.
    bool timeoutsInForce_ = false;
};

}  // namespace vantrel::platform
