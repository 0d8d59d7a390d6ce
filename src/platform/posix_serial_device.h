#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/port_holders.h"
#include "platform/serial_device.h"
#include "platform/serial_ports.h"

namespace vantrel::platform {

// The device file that COM port `number` opens: the entry comN when there is one (found
// without asking the system), else the device the numbering gives it. None when absent.
std::optional<std::filesystem::path> ComPortPath(unsigned number,
                                                 const std::filesystem::path& portDirectory,
                                                 SerialDeviceSource& source);

// Where the device looks for others that hold a port, and where it leaves its own lock file.
struct PortHoldersSetting {
    std::vector<std::filesystem::path> lockDirectories{"/run/lock", "/var/lock"};
    std::filesystem::path procRoot{"/proc"};
};

// A tty driven through termios, with the COM port semantics the loader relies on:
// exclusive open, 1 s read and write time-outs, purges. A port that cannot be opened is
// explained in one line on `err` (the load's standard error): the device, the cause and the fix.
class PosixSerialDevice final : public SerialDevice {
public:
    // `devices` is the machine's list of serial devices it numbers the ports by.
    PosixSerialDevice(std::ostream& err, SerialDeviceSource& devices,
                      PortHoldersSetting holders = {})
        : err_(err), devices_(devices), holders_(std::move(holders)) {}
    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;
    ~PosixSerialDevice() override;

    OpenResult open(std::string_view comName) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    std::string openedDevice() const override { return openedDevice_; }
    std::string openFailure() const override { return failure_; }

    void applyLoaderSettings(std::uint32_t baudRate) override;
    void drain() override;
    void setBaudRate(std::uint32_t baudRate) override;
    void setQueueSizes(std::size_t inputBytes, std::size_t outputBytes) override;
    void setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override;
    void purge(bool input, bool output) override;
    void clearLineErrors() override;

    Transfer write(std::span<const std::uint8_t> bytes) override;
    Transfer read(std::span<std::uint8_t> into) override;

private:
    OpenResult refuse(int fd, std::string_view comName, const std::filesystem::path& device,
                      const std::optional<PortHolder>& holder);
    // Says why the port did not open, on `err` and in openFailure().
    OpenResult failed(OpenResult result, std::string_view comName, const std::string& text);

    std::ostream& err_;
    SerialDeviceSource& devices_;
    PortHoldersSetting holders_;
    UucpLock lock_;
    int fd_ = -1;
    std::string openedDevice_;
    std::string failure_;
    std::uint32_t baudRate_ = 0;
    std::chrono::milliseconds readTimeout_{1000};
    std::chrono::milliseconds writeTimeout_{1000};
};

}  // namespace vantrel::platform
