/*
 * Opens a tty in raw mode and moves bytes over it with timeouts. open sets the line mode, then the
 * speed through setBaudRate; after that, write and readByte share one non-blocking descriptor and
 * use poll to wait for it. A descriptor of -1 marks the closed state, in which writes report EBADF
 * and reads return nothing.
 */
#include "host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "line_speed.h"

namespace vantrel::sim {

HostLine::~HostLine() { close(); }

bool HostLine::open(const std::filesystem::path& device, std::uint32_t baud) {
    close();
    // O_NONBLOCK makes a full line show up as EAGAIN, which write() turns into a timed wait;
    // O_NOCTTY keeps the device from becoming the controlling terminal.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    termios settings{};
    if (::tcgetattr(fd_, &settings) == 0) {
        ::cfmakeraw(&settings);
        // cfmakeraw sets 8 data bits without parity but leaves stop bits and hardware flow control
        // alone, so they are cleared here.
        settings.c_cflag &= ~(CSTOPB | CRTSCTS);
        settings.c_cflag |= CLOCAL | CREAD;
        settings.c_iflag &= ~(IXON | IXOFF | IXANY);
        ::tcsetattr(fd_, TCSANOW, &settings);
    }
    if (!setBaudRate(baud)) {
        // close() may overwrite errno, and the caller needs the reason the speed was refused.
        const int error = errno;
        close();
        errno = error;
        return false;
    }
    ::tcflush(fd_, TCIFLUSH);
    return true;
}

// Resetting fd_ makes a second call do nothing, which open() and the destructor rely on.
void HostLine::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool HostLine::setBaudRate(std::uint32_t baud) {
    const auto speed = SpeedOf(baud);
    termios settings{};
    if (!speed) {
        errno = EINVAL;
        return false;
    }
    if (fd_ < 0 || ::tcgetattr(fd_, &settings) != 0) return false;
    ::cfsetispeed(&settings, *speed);
    ::cfsetospeed(&settings, *speed);
    return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
}

// The timeout runs afresh after each partial write, so a slow line that keeps taking bytes may
// need far longer in total. On failure, count still tells how many bytes went out.
HostWrite HostLine::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
    HostWrite result;
    if (fd_ < 0) return {0, EBADF};
    while (result.count < bytes.size()) {
        const auto rest = bytes.subspan(result.count);
        const ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written > 0) {
            result.count += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            result.error = errno;
            return result;
        }
        // Only a poll result of 0 ends the wait. After an interruption or a hang-up the loop tries
        // the write again, and that write reports the real error.
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, static_cast<int>(timeout.count())) == 0) {
            result.error = ETIMEDOUT;
            return result;
        }
    }
    return result;
}

HostWrite HostLine::writeByte(std::uint8_t byte, std::chrono::milliseconds timeout) {
    return write(std::span(&byte, 1), timeout);
}

std::optional<std::uint8_t> HostLine::readByte(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return std::nullopt;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0 ||
        (ready.revents & POLLIN) == 0) {
        return std::nullopt;
    }
    std::uint8_t byte = 0;
    if (::read(fd_, &byte, 1) != 1) return std::nullopt;
    return byte;
}

}  // namespace vantrel::sim
