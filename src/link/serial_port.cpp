#include "link/serial_port.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "job/load_job.h"
#include "link/load_observer.h"
#include "link/load_stop.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/serial_device.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using platform::TransferStatus;

constexpr std::size_t kInputQueueBytes = 0x80000;
constexpr std::size_t kOutputQueueBytes = 0x8000;
constexpr auto kTransferTimeout = 1000ms;
constexpr auto kPartialWritePause = 1ms;

platform::SerialDevice* installedDevice = nullptr;
// Each load runs on a thread of its own, and acts on its own port.
thread_local SerialPort* boundPort = nullptr;

SerialPort& Port() { return boundPort != nullptr ? *boundPort : ProgramPort(); }

platform::SerialDevice& Device() { return Port().device(); }

bool IsPort(PortIndex port) { return port < kPortCount; }

// The port handle is open: a real port index and an open device.
bool IsOpen(PortIndex port) { return IsPort(port) && Device().isOpen(); }

// A write that has moved nothing since `since` is over the limit once the clock reads more
// than the limit past it, as the answer limits count. A clock set back counts as no time.
bool NoProgressForTooLong(std::int64_t since) {
    return platform::CurrentClock().calendarSeconds() - since >
           protocol::kWriteProgressLimitSeconds;
}

platform::Transfer Noted(platform::Transfer transfer) {
    if (transfer.status == TransferStatus::Disconnected && !Port().lineLost) {
        Port().lineLost = true;
        CurrentLoadObserver().lineEvent(LineEvent::LineLost);
    }
    return transfer;
}

void NoteStalled() {
    Port().lineStalled = true;
    CurrentLoadObserver().lineEvent(LineEvent::LineStalled);
}

}  // namespace

SerialPort::SerialPort(std::unique_ptr<platform::SerialDevice> device)
    : device_(std::move(device)) {}

SerialPort::~SerialPort() = default;

platform::SerialDevice& SerialPort::device() {
    if (device_ != nullptr) return *device_;
    return installedDevice != nullptr ? *installedDevice : platform::SystemSerialDevice();
}

SerialPort& ProgramPort() {
    static SerialPort port;
    return port;
}

SerialPortScope::SerialPortScope(SerialPort& port) : previous_(std::exchange(boundPort, &port)) {}

SerialPortScope::~SerialPortScope() { boundPort = previous_; }

void InstallPortDevice(platform::SerialDevice* device) { installedDevice = device; }

int OpenPort(PortIndex port) {
    if (!IsPort(port) || Device().isOpen()) return -1;
    char name[32] = {};
    int number = port + 1;
    if (port < 9) {
        std::snprintf(name, sizeof name, "COM%d", number);
    } else {
        std::snprintf(name, sizeof name, "\\\\.\\COM%d", number);
    }
    auto& device = Device();
    switch (device.open(name)) {
        case platform::OpenResult::AccessDenied:
            CurrentLoadObserver().portRefused(device.openFailure());
            return -2;
        case platform::OpenResult::Failed:
            CurrentLoadObserver().portRefused(device.openFailure());
            return -1;
        case platform::OpenResult::Opened:
            break;
    }
    Port().lineLost = false;
    Port().lineStalled = false;
    // Once the device is open the port counts as open; the settings below are not checked.
    device.applyLoaderSettings(protocol::kLoaderBaudRate);
    device.setQueueSizes(kInputQueueBytes, kOutputQueueBytes);
    device.purge(true, true);
    device.setTimeouts(kTransferTimeout, kTransferTimeout);
    auto& observer = CurrentLoadObserver();
    observer.portOpened(name, device.openedDevice(), protocol::kLoaderBaudRate);
    observer.lineEvent(LineEvent::Purge);
    return 0;
}

void ClosePort(PortIndex port) {
    if (!IsOpen(port)) return;
    Device().close();
    Port().lineLost = false;
    Port().lineStalled = false;
}

void SetBaudRate(PortIndex port, std::uint32_t baudRate) {
    if (!IsOpen(port)) return;
    // Bytes still queued go out at the rate they were written for.
    Device().drain();
    CurrentLoadObserver().lineEvent(LineEvent::Drain);
    Device().setBaudRate(baudRate);
    CurrentLoadObserver().rateChanged(baudRate);
}

void PurgeInput(PortIndex port) {
    if (!IsOpen(port)) return;
    Device().purge(true, false);
    CurrentLoadObserver().lineEvent(LineEvent::Purge);
}

int WriteByte(PortIndex port, std::uint8_t byte) {
    if (!IsOpen(port)) return -1;
    if (Port().lineStalled) return 0;
    auto& device = Device();
    device.clearLineErrors();
    auto& clock = platform::CurrentClock();
    const std::int64_t start = clock.calendarSeconds();
    for (;;) {
        auto transfer = Noted(device.write({&byte, 1}));
        if (transfer.count == 1) {
            CurrentLoadObserver().lineBytes(LineDirection::Out, {&byte, 1});
            return 1;
        }
        // A failed write goes unnoticed, as before; only a time-out is tried again.
        if (transfer.status != TransferStatus::TimedOut || LoadStopRequested()) return 0;
        if (NoProgressForTooLong(start)) {
            NoteStalled();
            return 0;
        }
        clock.sleep(kPartialWritePause);
    }
}

bool ReadByte(PortIndex port, std::uint8_t& byte) {
    if (!IsOpen(port)) return false;
    auto& device = Device();
    device.clearLineErrors();
    std::uint8_t received = 0;
    auto transfer = Noted(device.read({&received, 1}));
    if (transfer.count != 1) return false;
    byte = received;
    CurrentLoadObserver().lineBytes(LineDirection::In, {&received, 1});
    return true;
}

int WriteBlock(PortIndex port, std::span<const std::uint8_t> bytes) {
    constexpr int kSent = static_cast<int>(LoadResult::NoError);
    constexpr int kAborted = static_cast<int>(LoadResult::Aborted);
    constexpr int kTimedOut = static_cast<int>(LoadResult::TimedOut);
    if (!IsOpen(port)) return kSent;
    if (Port().lineStalled) return kTimedOut;
    auto& device = Device();
    device.clearLineErrors();
    auto& clock = platform::CurrentClock();
    std::int64_t lastProgress = clock.calendarSeconds();
    for (;;) {
        if (LoadStopRequested()) return kAborted;
        auto transfer = Noted(device.write(bytes));
        if (transfer.count > 0) {
            CurrentLoadObserver().lineBytes(LineDirection::Out, bytes.first(transfer.count));
        }
        if (transfer.status == TransferStatus::Disconnected) return kAborted;
        // Any other failure drops the rest of the block unseen.
        if (transfer.status == TransferStatus::Failed) return kSent;
        bytes = bytes.subspan(transfer.count);
        if (bytes.empty()) return kSent;
        // A write that moved some bytes is simply repeated for the rest; one that moved none
        // for the whole limit ends the block.
        if (transfer.count > 0) {
            lastProgress = clock.calendarSeconds();
        } else if (NoProgressForTooLong(lastProgress)) {
            NoteStalled();
            return kTimedOut;
        }
        clock.sleep(kPartialWritePause);
    }
}

bool LineLost(PortIndex port) { return IsOpen(port) && Port().lineLost; }

bool LineStalled(PortIndex port) { return IsOpen(port) && Port().lineStalled; }

}  // namespace vantrel
