#include "platform/posix_serial_device.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <thread>

#include "platform/file_error.h"

namespace vantrel::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A drain waits for the queued bytes' time on the line (ten bits a byte) and this much more.
constexpr auto kDrainMargin = std::chrono::milliseconds(500);
constexpr auto kDrainPoll = std::chrono::milliseconds(2);

std::optional<speed_t> SpeedFor(std::uint32_t baudRate) {
    switch (baudRate) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            return std::nullopt;
    }
}

bool IsDisconnect(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

int MillisecondsUntil(SteadyClock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool IsPseudoTerminal(const fs::path& device) { return device.string().starts_with("/dev/pts/"); }

std::string PresentPorts(const PortTable& table) {
    std::string text;
    for (const auto& port : table.ports) {
        if (!port.present()) continue;
        text += (text.empty() ? "" : ", ") + ("COM" + std::to_string(port.number)) + " (" +
                port.deviceName() + ")";
    }
    return text.empty() ? "No serial port is present." : "Ports present: " + text + ".";
}

std::string MissingText(const std::optional<fs::path>& path, const PortTable& table) {
    std::string where = path ? path->string() + " leads to no device" : "no device has this number";
    return "no such device (" + where + "). " + PresentPorts(table);
}

std::string OpenErrorText(const fs::path& device, int error) {
    std::string text = FileError(device, error);
    if (error == EACCES || error == EPERM) {
        struct stat info {};
        const group* owner = ::stat(device.c_str(), &info) == 0 ? ::getgrgid(info.st_gid) : nullptr;
        const std::string groupName = owner != nullptr ? owner->gr_name : "dialout";
        text += ". Join the group " + groupName + ": sudo usermod -aG " + groupName +
                " $USER, then log out and in again.";
    }
    return text;
}

std::string HeldText(const fs::path& device, const std::optional<PortHolder>& holder) {
    std::string text = device.string() + " is in use by another program";
    if (holder && holder->pid == 0) {
        text += " (lock file " + holder->lockFile.string() + ", being written)";
    } else if (holder) {
        text += " (pid " + std::to_string(holder->pid);
        if (!holder->name.empty()) text += ", " + holder->name;
        if (!holder->lockFile.empty()) text += ", lock file " + holder->lockFile.string();
        text += ")";
    }
    return text + ". Close it and start the load again.";
}

// What a file is when it is not a serial line; none for a character device that is a terminal
// (`fd`, when there is one open on it).
std::optional<std::string> NoSerialLine(const struct stat& info, int fd) {
    if (S_ISREG(info.st_mode)) return "is a regular file";
    if (S_ISDIR(info.st_mode)) return "is a directory";
    if (S_ISFIFO(info.st_mode)) return "is a FIFO";
    if (S_ISSOCK(info.st_mode)) return "is a socket";
    if (S_ISBLK(info.st_mode)) return "is a block device";
    if (!S_ISCHR(info.st_mode)) return "is no device";
    if (fd >= 0 && !::isatty(fd)) return "is not a terminal";
    return std::nullopt;
}

std::string NoSerialLineText(const fs::path& path, const fs::path& device,
                             const std::string& what) {
    std::string text = device.string() + " " + what + ", not a serial line";
    if (path != device)
        text += "; " + path.string() + " should lead to a serial device such as /dev/ttyUSB0";
    return text + ".";
}

}  // namespace

PosixSerialDevice::~PosixSerialDevice() { close(); }

OpenResult PosixSerialDevice::open(std::string_view comName) {
    if (isOpen()) return OpenResult::Failed;
    failure_.clear();
    auto number = ComNumber(comName);
    if (!number) return failed(OpenResult::Failed, comName, "no such COM port.");
    const fs::path portDirectory = PortDirectory();
    auto path = ComPortPath(*number, portDirectory, devices_);
    // Resolved once: what is checked below is what is opened, whatever becomes of the link.
    std::error_code unresolved;
    const fs::path device = path ? fs::canonical(*path, unresolved) : fs::path();
    if (!path || unresolved) {
        return failed(OpenResult::Failed, "COM" + std::to_string(*number),
                      MissingText(path, NumberPorts(portDirectory, devices_)));
    }
    // A port is a serial line or nothing: a file, a FIFO or another device behind a COM name
    // is not opened, and what was opened is checked again before any byte.
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0) {
        if (auto what = NoSerialLine(info, -1)) {
            return failed(OpenResult::Failed, comName, NoSerialLineText(*path, device, *what));
        }
    }
    if (auto holder = LockFileHolder(holders_.lockDirectories, device)) {
        return refuse(-1, comName, device, holder);
    }
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EBUSY) return refuse(-1, comName, device, std::nullopt);
        return failed(
            (error == EACCES || error == EPERM) ? OpenResult::AccessDenied : OpenResult::Failed,
            comName, OpenErrorText(device, error));
    }
    if (::fstat(fd, &info) != 0 || NoSerialLine(info, fd)) {
        const auto what = NoSerialLine(info, fd).value_or("cannot be examined");
        ::close(fd);
        return failed(OpenResult::Failed, comName, NoSerialLineText(*path, device, what));
    }
    // Another program holding the port is a refusal of access, as on a COM port opened with
    // exclusive sharing: by flock, by a lock file, or by an open of its own. The simulated
    // instrument holds its own side of a pseudo-terminal open, so that check is for real
    // devices only.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return refuse(fd, comName, device, std::nullopt);
    }
    if (!IsPseudoTerminal(device)) {
        if (auto holder = OpenHolder(holders_.procRoot, device))
            return refuse(fd, comName, device, holder);
    }
    std::optional<PortHolder> holder;
    if (!lock_.acquire(holders_.lockDirectories, device, holder))
        return refuse(fd, comName, device, holder);
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    openedDevice_ = device.string();
    baudRate_ = 0;
    readTimeout_ = writeTimeout_ = std::chrono::milliseconds(1000);
    return OpenResult::Opened;
}

OpenResult PosixSerialDevice::refuse(int fd, std::string_view comName, const fs::path& device,
                                     const std::optional<PortHolder>& holder) {
    if (fd >= 0) ::close(fd);
    return failed(OpenResult::AccessDenied, comName, HeldText(device, holder));
}

OpenResult PosixSerialDevice::failed(OpenResult result, std::string_view comName,
                                     const std::string& text) {
    failure_ = std::string(comName) + ": " + text;
    err_ << program_invocation_short_name << ": " << failure_ << std::endl;
    return result;
}

void PosixSerialDevice::close() {
    if (!isOpen()) return;
    // What the line has not taken by the time its bytes need is dropped: the driver would
    // otherwise hold the close (and the port) for as long as a stalled line lets it. With
    // nothing left queued nothing is flushed: on a pseudo-terminal a flush would also drop the
    // last bytes on their way to the other end.
    drain();
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued > 0) ::tcflush(fd_, TCOFLUSH);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    openedDevice_.clear();
    lock_.release();
}

void PosixSerialDevice::applyLoaderSettings(std::uint32_t baudRate) {
    if (!isOpen()) return;
    termios settings{};
    if (::tcgetattr(fd_, &settings) == 0) {
        // Whatever an earlier program left: no byte is translated, held back or acted on.
        ::cfmakeraw(&settings);
        settings.c_iflag &= ~(IXOFF | IXANY | INPCK | IUCLC);
        settings.c_cflag &= ~(PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        settings.c_cflag |= CS8 | CREAD | CLOCAL;
        // A read returns as soon as one byte is there; the time-outs are poll's.
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
        if (auto speed = SpeedFor(baudRate)) {
            ::cfsetispeed(&settings, *speed);
            ::cfsetospeed(&settings, *speed);
            baudRate_ = baudRate;
        }
        ::tcsetattr(fd_, TCSANOW, &settings);
    }
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &dtr);
    ::ioctl(fd_, TIOCMBIS, &rts);
}

void PosixSerialDevice::drain() {
    if (!isOpen()) return;
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    const std::uint32_t rate = baudRate_ != 0 ? baudRate_ : 1200;
    const auto deadline = SteadyClock::now() + kDrainMargin +
                          std::chrono::milliseconds(std::int64_t{queued} * 10 * 1000 / rate);
    while (queued > 0 && SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(kDrainPoll);
        if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return;
    }
}

void PosixSerialDevice::setBaudRate(std::uint32_t baudRate) {
    if (!isOpen()) return;
    auto speed = SpeedFor(baudRate);
    termios settings{};
    if (!speed || ::tcgetattr(fd_, &settings) != 0) return;
    ::cfsetispeed(&settings, *speed);
    ::cfsetospeed(&settings, *speed);
    // With the driver's queue empty, TCSADRAIN also waits for the last bytes in the UART; with
    // bytes still queued after a drain, the line is stalled and waiting could last for ever.
    int queued = 0;
    const bool drained = ::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued == 0;
    if (::tcsetattr(fd_, drained ? TCSADRAIN : TCSANOW, &settings) == 0) baudRate_ = baudRate;
}

// The tty driver sizes its own queues.
void PosixSerialDevice::setQueueSizes(std::size_t, std::size_t) {}

void PosixSerialDevice::setTimeouts(std::chrono::milliseconds read,
                                    std::chrono::milliseconds write) {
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
    auto deadline = SteadyClock::now() + writeTimeout_;
    while (transfer.count < bytes.size()) {
        auto rest = bytes.subspan(transfer.count);
        ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written > 0) {
            transfer.count += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            transfer.status =
                IsDisconnect(errno) ? TransferStatus::Disconnected : TransferStatus::Failed;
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
        pollfd ready{fd_, POLLIN, 0};
        int events = ::poll(&ready, 1, MillisecondsUntil(deadline));
        if (events < 0 && errno != EINTR) return fail(TransferStatus::Failed);
        if (events > 0 && (ready.revents & POLLIN) != 0) {
            ssize_t got = ::read(fd_, into.data(), into.size());
            if (got > 0) {
                auto count = static_cast<std::size_t>(got);
                return {count,
                        count == into.size() ? TransferStatus::Done : TransferStatus::TimedOut};
            }
            if (got == 0) return fail(TransferStatus::Disconnected);
            if (errno != EAGAIN && errno != EINTR) {
                return fail(IsDisconnect(errno) ? TransferStatus::Disconnected
                                                : TransferStatus::Failed);
            }
        } else if (events > 0) {
            return fail(TransferStatus::Disconnected);
        }
        if (MillisecondsUntil(deadline) == 0) return {0, TransferStatus::TimedOut};
    }
}

std::unique_ptr<SerialDevice> NewSystemSerialDevice(std::ostream& err) {
    return std::make_unique<PosixSerialDevice>(err, SystemSerialDevices());
}

}  // namespace vantrel::platform
