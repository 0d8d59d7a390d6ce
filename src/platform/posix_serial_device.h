#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/serial_device.h"

namespace vantrel::platform {

// The device file behind a COM name: `$VANTREL_PORT_DIR/comN` (default `~/.vantrel/ports`)
// when that entry exists, else `/dev/ttyS<N-1>`. No path for a name that is no COM port.
std::optional<std::filesystem::path> DevicePathForComName(std::string_view comName);

// A tty driven through termios, with the COM port semantics the loader relies on:
// exclusive open, 1 s read and write time-outs, purges.
class PosixSerialDevice final : public SerialDevice {
public:
    PosixSerialDevice() = default;
    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;
    ~PosixSerialDevice() override;

    OpenResult open(std::string_view comName) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }

    void applyLoaderSettings(std::uint32_t baudRate) override;
    void setBaudRate(std::uint32_t baudRate) override;
    void setQueueSizes(std::size_t inputBytes, std::size_t outputBytes) override;
    void setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override;
    void purge(bool input, bool output) override;
    void clearLineErrors() override;

    Transfer write(std::span<const std::uint8_t> bytes) override;
    Transfer read(std::span<std::uint8_t> into) override;

private:
    int fd_ = -1;
    std::chrono::milliseconds readTimeout_{1000};
    std::chrono::milliseconds writeTimeout_{1000};
};

}  // namespace vantrel::platform
