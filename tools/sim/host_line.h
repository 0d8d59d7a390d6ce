#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

// The host's end of the line, for the self-check and the tests: a tty opened and set up as
// the bootloader's platform layer does (raw 8N1, no flow control, non-blocking).
namespace vantrel::sim {

struct HostWrite {
    std::size_t count = 0;  // bytes the line took
    int error = 0;          // 0, ETIMEDOUT, or the errno of the failed write (EIO: hung up)
};

class HostLine {
public:
    HostLine() = default;
    ~HostLine();
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    // Opens the device (or a link to it) at the given speed. False with errno set.
    bool open(const std::filesystem::path& device, std::uint32_t baud);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    bool setBaudRate(std::uint32_t baud);

    // Writes every byte unless the line takes none for `timeout`, or fails.
    HostWrite write(std::span<const std::uint8_t> bytes,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    HostWrite writeByte(std::uint8_t byte,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    // The next byte from the instrument, or nothing after `timeout`.
    std::optional<std::uint8_t> readByte(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
};

}  // namespace vantrel::sim
