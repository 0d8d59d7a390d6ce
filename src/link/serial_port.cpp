#include "link/serial_port.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "job/load_job.h"
#include "link/failure_detail.h"
#include "link/load_context.h"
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

bool IsPort(PortIndex port) { return port < kPortCount; }

// The port handle is open: a real port index and an open device.
bool IsOpen(LoadContext& load, PortIndex port) {
    return IsPort(port) && load.port.device().isOpen();
}

// A write that has moved nothing since `since` is over the limit once the clock reads more
// than the limit past it, as the answer limits count. A clock set back counts as no time.
bool NoProgressForTooLong(LoadContext& load, std::int64_t since) {
    return load.clock.calendarSeconds() - since > protocol::kWriteProgressLimitSeconds;
}

platform::Transfer Noted(LoadContext& load, platform::Transfer transfer) {
    if (transfer.status == TransferStatus::Disconnected && !load.port.lineLost) {
        load.port.lineLost = true;
        load.observer.lineEvent(LineEvent::LineLost);
    }
    return transfer;
}

void NoteStalled(LoadContext& load) {
    load.port.lineStalled = true;
    load.observer.lineEvent(LineEvent::LineStalled);
}

}  // namespace

SerialPort::SerialPort(std::unique_ptr<platform::SerialDevice> device)
    : ownDevice_(std::move(device)), device_(*ownDevice_) {}

int OpenPort(LoadContext& load, PortIndex port) {
    if (!IsPort(port) || load.port.device().isOpen()) return -1;
    char name[32] = {};
    int number = port + 1;
    if (port < 9) {
        std::snprintf(name, sizeof name, "COM%d", number);
    } else {
        std::snprintf(name, sizeof name, "\\\\.\\COM%d", number);
    }
    auto& device = load.port.device();
    // Why the port did not open, as standard error has it: the window shows it too.
    auto refused = [&load, &device] {
        const std::string reason = device.openFailure();
        SetFailureDetail(load, reason);
        load.observer.portRefused(reason);
    };
    switch (device.open(name)) {
        case platform::OpenResult::AccessDenied:
            refused();
            return -2;
        case platform::OpenResult::Failed:
            refused();
            return -1;
        case platform::OpenResult::Opened:
            break;
    }
    load.port.lineLost = false;
    load.port.lineStalled = false;
    // Once the device is open the port counts as open; the settings below are not checked.
    device.applyLoaderSettings(protocol::kLoaderBaudRate);
    device.setQueueSizes(kInputQueueBytes, kOutputQueueBytes);
    device.purge(true, true);
    device.setTimeouts(kTransferTimeout, kTransferTimeout);
    auto& observer = load.observer;
    observer.portOpened(name, device.openedDevice(), protocol::kLoaderBaudRate);
    observer.lineEvent(LineEvent::Purge);
    return 0;
}

void ClosePort(LoadContext& load, PortIndex port) {
    if (!IsOpen(load, port)) return;
    load.port.device().close();
    load.port.lineLost = false;
    load.port.lineStalled = false;
}

void SetBaudRate(LoadContext& load, PortIndex port, std::uint32_t baudRate) {
    if (!IsOpen(load, port)) return;
    // Bytes still queued go out at the rate they were written for.
    load.port.device().drain();
    load.observer.lineEvent(LineEvent::Drain);
    load.port.device().setBaudRate(baudRate);
    load.observer.rateChanged(baudRate);
}

void PurgeInput(LoadContext& load, PortIndex port) {
    if (!IsOpen(load, port)) return;
    load.port.device().purge(true, false);
    load.observer.lineEvent(LineEvent::Purge);
}

int WriteByte(LoadContext& load, PortIndex port, std::uint8_t byte) {
    if (!IsOpen(load, port)) return -1;
    if (load.port.lineStalled) return 0;
    auto& device = load.port.device();
    device.clearLineErrors();
    auto& clock = load.clock;
    const std::int64_t start = clock.calendarSeconds();
    for (;;) {
        auto transfer = Noted(load, device.write({&byte, 1}));
        if (transfer.count == 1) {
            load.observer.lineBytes(LineDirection::Out, {&byte, 1});
            return 1;
        }
        // A failed write goes unnoticed, as before; only a time-out is tried again.
        if (transfer.status != TransferStatus::TimedOut || LoadStopRequested(load)) return 0;
        if (NoProgressForTooLong(load, start)) {
            NoteStalled(load);
            return 0;
        }
        clock.sleep(kPartialWritePause);
    }
}

bool ReadByte(LoadContext& load, PortIndex port, std::uint8_t& byte) {
    if (!IsOpen(load, port)) return false;
    auto& device = load.port.device();
    device.clearLineErrors();
    std::uint8_t received = 0;
    auto transfer = Noted(load, device.read({&received, 1}));
    if (transfer.count != 1) return false;
    byte = received;
    load.observer.lineBytes(LineDirection::In, {&received, 1});
    return true;
}

int WriteBlock(LoadContext& load, PortIndex port, std::span<const std::uint8_t> bytes) {
    constexpr int kSent = static_cast<int>(LoadResult::NoError);
    constexpr int kAborted = static_cast<int>(LoadResult::Aborted);
    constexpr int kTimedOut = static_cast<int>(LoadResult::TimedOut);
    if (!IsOpen(load, port)) return kSent;
    if (load.port.lineStalled) return kTimedOut;
    auto& device = load.port.device();
    device.clearLineErrors();
    auto& clock = load.clock;
    std::int64_t lastProgress = clock.calendarSeconds();
    for (;;) {
        if (LoadStopRequested(load)) return kAborted;
        auto transfer = Noted(load, device.write(bytes));
        if (transfer.count > 0) {
            load.observer.lineBytes(LineDirection::Out, bytes.first(transfer.count));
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
        } else if (NoProgressForTooLong(load, lastProgress)) {
            NoteStalled(load);
            return kTimedOut;
        }
        clock.sleep(kPartialWritePause);
    }
}

bool LineLost(LoadContext& load, PortIndex port) {
    return IsOpen(load, port) && load.port.lineLost;
}

bool LineStalled(LoadContext& load, PortIndex port) {
    return IsOpen(load, port) && load.port.lineStalled;
}

}  // namespace vantrel
