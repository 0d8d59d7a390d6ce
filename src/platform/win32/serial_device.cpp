#include "platform/win32/serial_device.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/path_text.h"
#include "platform/win32/program_path.h"
#include "platform/win32/system_text.h"

namespace vantrel::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A drain waits for the queued bytes' time on the line (ten bits a byte) and this much more.
constexpr auto kDrainMargin = std::chrono::milliseconds(500);
// How often a queue of the driver is looked at while something waits on it.
constexpr auto kQueuePoll = std::chrono::milliseconds(2);

// The name the device is opened by: the device-namespace form, which reaches every COM number
// (COM1 to COM9 also have the short form, COM10 and above only this one).
std::string DeviceNamespaceName(unsigned number) { return "\\\\.\\COM" + std::to_string(number); }

std::string ComName(unsigned number) { return "COM" + std::to_string(number); }

// Errors with which a port that has gone away (an adapter unplugged, the other end hung up)
// fails its transfers. Wine fails them with ERROR_NOT_READY once the other end of the
// pseudo-terminal it maps as the port has closed.
bool IsDisconnect(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
            return true;
        default:
            return false;
    }
}

// A read that failed with `error`. A dead line reads like a silent one: the caller's time limits
// keep their pace instead of spinning on an error that answers at once.
Transfer FailedRead(DWORD error, SteadyClock::time_point deadline) {
    std::this_thread::sleep_until(deadline);
    return {0, IsDisconnect(error) ? TransferStatus::Disconnected : TransferStatus::Failed};
}

std::string PresentPorts(const PortTable& table) {
    std::string text;
    for (const auto& port : table.ports) {
        if (!port.present()) continue;
        text += (text.empty() ? "" : ", ") + ComName(port.number) + " (" + port.deviceName() + ")";
    }
    return text.empty() ? "No serial port is present." : "Ports present: " + text + ".";
}

}  // namespace

std::optional<std::string> NoSerialPort(HANDLE handle) {
    switch (::GetFileType(handle)) {
        case FILE_TYPE_CHAR:
            break;
        case FILE_TYPE_DISK:
            return "is a file";
        case FILE_TYPE_PIPE:
            return "is a pipe";
        default:
            return "is no device";
    }
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!::GetCommState(handle, &settings)) {
        const DWORD error = ::GetLastError();
        return "is a device with no line settings (" + SystemErrorText(error) + ", error " +
               std::to_string(error) + ")";
    }
    return std::nullopt;
}

Win32SerialDevice::~Win32SerialDevice() { close(); }

OpenResult Win32SerialDevice::open(std::string_view comName) {
    if (isOpen()) return OpenResult::Failed;
    failure_.clear();
    auto number = ComNumber(comName);
    if (!number) return failed(OpenResult::Failed, std::string(comName), "no such COM port.");
    const std::string name = DeviceNamespaceName(*number);
    HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            return failed(OpenResult::AccessDenied, ComName(*number),
                          name +
                              " is in use by another program. Close it and start the load "
                              "again.");
        }
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return failed(OpenResult::Failed, ComName(*number),
                          "no such device (no port has this number). " +
                              PresentPorts(NumberPorts(PortDirectory(), devices_)));
        }
        return failed(OpenResult::Failed, ComName(*number),
                      name + " cannot be opened: " + SystemErrorText(error) + " (error " +
                          std::to_string(error) +
                          "). Check the port in the Device Manager, or unplug the adapter and "
                          "plug it in again.");
    }
    // A COM name can lead to anything (a file, a pipe, NUL): what is no serial port is not
    // written to.
    if (auto what = NoSerialPort(handle)) {
        ::CloseHandle(handle);
        return failed(OpenResult::Failed, ComName(*number),
                      name + " " + *what +
                          ", not a serial port. Check in the Device Manager which device has "
                          "this number.");
    }
    handle_ = handle;
    openedDevice_ = name;
    for (const auto& info : devices_.devices()) {
        if (info.comNumber == number) openedDevice_ = PathText(info.device);
    }
    baudRate_ = 0;
    readTimeout_ = std::chrono::milliseconds(1000);
    timeoutsInForce_ = false;
    return OpenResult::Opened;
}

OpenResult Win32SerialDevice::failed(OpenResult result, const std::string& port,
                                     const std::string& text) {
    failure_ = port + ": " + text;
    err_ << ProgramName() << ": " << failure_ << std::endl;
    return result;
}

void Win32SerialDevice::close() {
    if (!isOpen()) return;
    // What the line has not taken by the time its bytes need is dropped: a stalled line does
    // not hold the close.
    drain();
    if (queuedOutput() > 0) ::PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
    ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    openedDevice_.clear();
}

void Win32SerialDevice::applyLoaderSettings(std::uint32_t baudRate) {
    if (!isOpen()) return;
    // The settings are changed from what the driver holds, never built from scratch: the
    // special characters and fErrorChar keep the driver's values.
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!::GetCommState(handle_, &settings)) return;
    settings.BaudRate = baudRate;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fNull = FALSE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fAbortOnError = FALSE;
    if (::SetCommState(handle_, &settings)) baudRate_ = baudRate;
}

DWORD Win32SerialDevice::queuedOutput() const {
    // Fetching the queue also clears the line's error flags, which nothing here reports.
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(handle_, &errors, &status) ? status.cbOutQue : 0;
}

void Win32SerialDevice::drain() {
    if (!isOpen()) return;
    // FlushFileBuffers would wait as long as a stalled line lets it: the queue is watched
    // instead, for as long as its bytes need at the current rate.
    DWORD queued = queuedOutput();
    if (queued == 0) return;
    const std::uint32_t rate = baudRate_ != 0 ? baudRate_ : 1200;
    const auto deadline = SteadyClock::now() + kDrainMargin +
                          std::chrono::milliseconds(std::int64_t{queued} * 10 * 1000 / rate);
    while (queued > 0 && SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(kQueuePoll);
        queued = queuedOutput();
    }
}

void Win32SerialDevice::setBaudRate(std::uint32_t baudRate) {
    if (!isOpen()) return;
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!::GetCommState(handle_, &settings)) return;
    settings.BaudRate = baudRate;
    if (::SetCommState(handle_, &settings)) baudRate_ = baudRate;
}

void Win32SerialDevice::setQueueSizes(std::size_t inputBytes, std::size_t outputBytes) {
    if (!isOpen()) return;
    ::SetupComm(handle_, static_cast<DWORD>(inputBytes), static_cast<DWORD>(outputBytes));
}

void Win32SerialDevice::setTimeouts(std::chrono::milliseconds read,
                                    std::chrono::milliseconds write) {
    if (!isOpen()) return;
    // No interval limit and no time per byte: a total limit alone. Every field is set, so
    // nothing of the driver's record is kept.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(read.count());
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(write.count());
    timeoutsInForce_ = ::SetCommTimeouts(handle_, &timeouts) != FALSE;
    readTimeout_ = read;
}

void Win32SerialDevice::purge(bool input, bool output) {
    if (!isOpen() || (!input && !output)) return;
    DWORD flags = 0;
    if (input) flags |= PURGE_RXABORT | PURGE_RXCLEAR;
    if (output) flags |= PURGE_TXABORT | PURGE_TXCLEAR;
    ::PurgeComm(handle_, flags);
}

void Win32SerialDevice::clearLineErrors() {
    if (!isOpen()) return;
    DWORD errors = 0;
    ::ClearCommError(handle_, &errors, nullptr);
}

Transfer Win32SerialDevice::write(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) return {0, TransferStatus::Failed};
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    if (!::WriteFile(handle_, bytes.data(), size, &written, nullptr)) {
        const DWORD error = ::GetLastError();
        return {written,
                IsDisconnect(error) ? TransferStatus::Disconnected : TransferStatus::Failed};
    }
    // A write that succeeds with fewer bytes ran out of its time-out.
    return {written, written == bytes.size() ? TransferStatus::Done : TransferStatus::TimedOut};
}

Transfer Win32SerialDevice::read(std::span<std::uint8_t> into) {
    if (!isOpen()) return {0, TransferStatus::Failed};
    if (into.empty()) return {};
    if (!timeoutsInForce_) return readQueued(into);
    const auto deadline = SteadyClock::now() + readTimeout_;
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
    if (!::ReadFile(handle_, into.data(), size, &got, nullptr)) {
        return FailedRead(::GetLastError(), deadline);
    }
    if (got == 0) {
        // A read on a line that has gone can end as a silent one's does, with nothing: the
        // port's state, which fails then, tells the two apart.
        DWORD errors = 0;
        if (!::ClearCommError(handle_, &errors, nullptr) && IsDisconnect(::GetLastError())) {
            return {0, TransferStatus::Disconnected};
        }
    }
    return {got, got == into.size() ? TransferStatus::Done : TransferStatus::TimedOut};
}

Transfer Win32SerialDevice::readQueued(std::span<std::uint8_t> into) {
    // It ends as the driver's read with our time-outs would: once the bytes asked for are
    // there, or at the read time-out with those that came.
    const auto deadline = SteadyClock::now() + readTimeout_;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
    DWORD queued = 0;
    while (true) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(handle_, &errors, &status))
            return FailedRead(::GetLastError(), deadline);
        queued = std::min(status.cbInQue, wanted);
        if (queued == wanted || SteadyClock::now() >= deadline) break;
        std::this_thread::sleep_for(kQueuePoll);
    }
    DWORD got = 0;
    if (queued > 0 && !::ReadFile(handle_, into.data(), queued, &got, nullptr)) {
        return FailedRead(::GetLastError(), deadline);
    }
    return {got, got == into.size() ? TransferStatus::Done : TransferStatus::TimedOut};
}

std::unique_ptr<SerialDevice> NewSystemSerialDevice(std::ostream& err) {
    return std::make_unique<Win32SerialDevice>(err, SystemSerialDevices());
}

}  // namespace vantrel::platform
