/*
 * Drives a tty as a COM port: a COM name becomes a device path, the descriptor is opened
 * non-blocking and locked, and reads and writes keep their time limits by waiting in poll. The
 * descriptor in fd_ is the state the methods share; -1 means closed, and then transfers fail while
 * line settings and purges do nothing. Time-outs go back to one second on each successful open, so
 * a caller that wants others sets them afterwards. The tty keeps the line settings it had until
 * applyLoaderSettings puts it in raw mode.
 */
#include "platform/posix_serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <thread>

namespace vantrel::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kDeviceNamespacePrefix = "\\\\.\\";

std::filesystem::path PortDirectory() {
    // A variable that is set but empty counts as not set.
    if (const char* dir = std::getenv("VANTREL_PORT_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".vantrel" / "ports";
}

// termios takes its own constants, not plain numbers. A rate outside the list gives nothing, and
// the callers then leave the speed as it is.
std::optional<speed_t> SpeedFor(std::uint32_t baudRate) {
    switch (baudRate) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return std::nullopt;
    }
}

bool IsDisconnect(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

int MillisecondsUntil(SteadyClock::time_point deadline) {
    // Rounded up, so that 0.3 ms left gives 1 and not 0: zero means the deadline has passed, and
    // callers rely on that to stop.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::optional<std::filesystem::path> DevicePathForComName(std::string_view comName) {
    if (comName.starts_with(kDeviceNamespacePrefix)) comName.remove_prefix(kDeviceNamespacePrefix.size());
    if (!comName.starts_with("COM")) return std::nullopt;
    comName.remove_prefix(3);
    unsigned number = 0;
    auto [end, error] = std::from_chars(comName.data(), comName.data() + comName.size(), number);
    // The digits must run to the end of the name and give at least 1: "COM", "COM0" and "COM3x"
    // are refused.
    if (error != std::errc{} || end != comName.data() + comName.size() || number == 0) {
        return std::nullopt;
    }
    auto entry = PortDirectory() / ("com" + std::to_string(number));
    struct stat info {};
    // lstat looks at the entry itself, so a link whose target is gone still counts. COM3 then
    // opens com3 and fails, instead of falling through to /dev/ttyS2, which may be another device.
    if (::lstat(entry.c_str(), &info) == 0) return entry;
    return std::filesystem::path("/dev/ttyS" + std::to_string(number - 1));
}

PosixSerialDevice::~PosixSerialDevice() { close(); }

OpenResult PosixSerialDevice::open(std::string_view comName) {
    if (isOpen()) return OpenResult::Failed;
    auto path = DevicePathForComName(comName);
    if (!path) return OpenResult::Failed;
    // O_NONBLOCK keeps the open from waiting for a carrier and lets poll do the waiting later;
    // O_NOCTTY keeps the tty from becoming the controlling terminal of the process.
    int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY is what a tty in exclusive mode answers, the mode this method itself sets with
        // TIOCEXCL further down.
        return (errno == EACCES || errno == EPERM || errno == EBUSY) ? OpenResult::AccessDenied
                                                                     : OpenResult::Failed;
    }
    // Another program holding the port is a refusal of access, as on a COM port opened
    // with exclusive sharing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return OpenResult::AccessDenied;
    }
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    readTimeout_ = writeTimeout_ = std::chrono::milliseconds(1000);
    return OpenResult::Opened;
}

// Exclusive mode is lifted while the descriptor is still valid. Setting fd_ to -1 makes a second
// close, or the destructor after it, do nothing.
void PosixSerialDevice::close() {
    if (!isOpen()) return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

void PosixSerialDevice::applyLoaderSettings(std::uint32_t baudRate) {
    if (!isOpen()) return;
    termios settings{};
    if (::tcgetattr(fd_, &settings) == 0) {
        // Bytes must pass unchanged: with IXON left on, 0x11 and 0x13 would be taken as flow
        // control, and with ICRNL a 0x0D would arrive as 0x0A.
        settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                              IXOFF | IXANY | INPCK | IUCLC);
        settings.c_oflag &= ~OPOST;
        settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        // Eight data bits, no parity, one stop bit. CRTSCTS goes off so that the driver leaves RTS
        // to the code below, and CLOCAL makes the tty ignore the carrier line.
        settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
        settings.c_cflag |= CS8 | CREAD | CLOCAL;
        if (auto speed = SpeedFor(baudRate)) {
            ::cfsetispeed(&settings, *speed);
            ::cfsetospeed(&settings, *speed);
        }
        ::tcsetattr(fd_, TCSANOW, &settings);
    }
    // DTR is cleared and RTS is set, whether or not the termios settings could be read.
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &dtr);
    ::ioctl(fd_, TIOCMBIS, &rts);
}

void PosixSerialDevice::setBaudRate(std::uint32_t baudRate) {
    if (!isOpen()) return;
    auto speed = SpeedFor(baudRate);
    termios settings{};
    // The current settings are read back and only the speed is changed, so raw mode stays. An
    // unlisted rate is passed over without a report.
    if (!speed || ::tcgetattr(fd_, &settings) != 0) return;
    ::cfsetispeed(&settings, *speed);
    ::cfsetospeed(&settings, *speed);
    ::tcsetattr(fd_, TCSANOW, &settings);
}

// The tty driver sizes its own queues.
void PosixSerialDevice::setQueueSizes(std::size_t, std::size_t) {}

void PosixSerialDevice::setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) {
    readTimeout_ = read;
    writeTimeout_ = write;
}

void PosixSerialDevice::purge(bool input, bool output) {
    if (!isOpen() || (!input && !output)) return;
    ::tcflush(fd_, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH);
}

// A tty reports line errors in the data stream or not at all; there is no error state to clear.
void PosixSerialDevice::clearLineErrors() {}

Transfer PosixSerialDevice::write(std::span<const std::uint8_t> bytes) {
    Transfer transfer;
    if (!isOpen()) return {0, TransferStatus::Failed};
    // One deadline covers the whole transfer, however many pieces it takes. The write comes before
    // the time check, so even a time-out of zero gets one attempt, and on failure the count still
    // tells how many bytes the tty took.
    auto deadline = SteadyClock::now() + writeTimeout_;
    while (transfer.count < bytes.size()) {
        auto rest = bytes.subspan(transfer.count);
        ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written > 0) {
            transfer.count += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            transfer.status = IsDisconnect(errno) ? TransferStatus::Disconnected : TransferStatus::Failed;
            return transfer;
        }
        int wait = MillisecondsUntil(deadline);
        if (wait == 0) {
            transfer.status = TransferStatus::TimedOut;
            return transfer;
        }
        pollfd ready{fd_, POLLOUT, 0};
        ::poll(&ready, 1, wait);
    }
    return transfer;
}

Transfer PosixSerialDevice::read(std::span<std::uint8_t> into) {
    if (!isOpen()) return {0, TransferStatus::Failed};
    if (into.empty()) return {};
    auto deadline = SteadyClock::now() + readTimeout_;
    // A dead line reads like a silent one: the caller's time limits keep their pace instead
    // of spinning on an error that answers at once.
    auto fail = [&](TransferStatus status) {
        std::this_thread::sleep_until(deadline);
        return Transfer{0, status};
    };
    // Poll before every read: with VMIN and VTIME both 0 a tty read returns 0 on an idle line,
    // so only poll tells "no byte yet" from "hung up".
    for (;;) {
        // POLLIN is looked at first: a line that hung up with bytes still waiting gives those
        // bytes before it counts as disconnected.
        pollfd ready{fd_, POLLIN, 0};
        int events = ::poll(&ready, 1, MillisecondsUntil(deadline));
        if (events < 0 && errno != EINTR) return fail(TransferStatus::Failed);
        if (events > 0 && (ready.revents & POLLIN) != 0) {
            ssize_t got = ::read(fd_, into.data(), into.size());
            if (got > 0) {
                auto count = static_cast<std::size_t>(got);
                // The first bytes to arrive end the call. If 10 are wanted and 4 come, the result
                // is 4 with TimedOut at once, without waiting out the deadline.
                return {count, count == into.size() ? TransferStatus::Done : TransferStatus::TimedOut};
            }
            if (got == 0) return fail(TransferStatus::Disconnected);
            if (errno != EAGAIN && errno != EINTR) {
                return fail(IsDisconnect(errno) ? TransferStatus::Disconnected : TransferStatus::Failed);
            }
        } else if (events > 0) {
            return fail(TransferStatus::Disconnected);
        }
        if (MillisecondsUntil(deadline) == 0) return {0, TransferStatus::TimedOut};
    }
}

SerialDevice& SystemSerialDevice() {
    static PosixSerialDevice device;
    return device;
}

}  // namespace vantrel::platform
