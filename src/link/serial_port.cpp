#include "link/serial_port.h"

#include <chrono>
#include <cstdio>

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
// Set by the first transfer that finds the device gone; cleared when the port opens or closes.
bool lineLost = false;

platform::SerialDevice& Device() {
    return installedDevice != nullptr ? *installedDevice : platform::SystemSerialDevice();
}

bool IsPort(PortIndex port) { return port < kPortCount; }

// The port handle is open: a real port index and an open device.
bool IsOpen(PortIndex port) { return IsPort(port) && Device().isOpen(); }

platform::Transfer Noted(platform::Transfer transfer) {
    if (transfer.status == TransferStatus::Disconnected) lineLost = true;
    return transfer;
}

}  // namespace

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
        case platform::OpenResult::AccessDenied: return -2;
        case platform::OpenResult::Failed: return -1;
        case platform::OpenResult::Opened: break;
    }
    lineLost = false;
    // Once the device is open the port counts as open; the settings below are not checked.
    device.applyLoaderSettings(protocol::kLoaderBaudRate);
    device.setQueueSizes(kInputQueueBytes, kOutputQueueBytes);
    device.purge(true, true);
    device.setTimeouts(kTransferTimeout, kTransferTimeout);
    return 0;
}

void ClosePort(PortIndex port) {
    if (!IsOpen(port)) return;
    Device().close();
    lineLost = false;
}

void SetBaudRate(PortIndex port, std::uint32_t baudRate) {
    if (!IsOpen(port)) return;
    // Bytes still queued go out at the rate they were written for.
    Device().drain();
    Device().setBaudRate(baudRate);
}

void PurgeInput(PortIndex port) {
    if (IsOpen(port)) Device().purge(true, false);
}

int WriteByte(PortIndex port, std::uint8_t byte) {
    if (!IsOpen(port)) return -1;
    auto& device = Device();
    device.clearLineErrors();
    return static_cast<int>(Noted(device.write({&byte, 1})).count);
}

bool ReadByte(PortIndex port, std::uint8_t& byte) {
    if (!IsOpen(port)) return false;
    auto& device = Device();
    device.clearLineErrors();
    std::uint8_t received = 0;
    auto transfer = Noted(device.read({&received, 1}));
    if (transfer.count != 1) return false;
    byte = received;
    return true;
}

bool WriteBlock(PortIndex port, std::span<const std::uint8_t> bytes) {
    if (!IsOpen(port)) return true;
    auto& device = Device();
    device.clearLineErrors();
    for (;;) {
        auto transfer = Noted(device.write(bytes));
        if (transfer.status == TransferStatus::Disconnected) return false;
        // Any other failure drops the rest of the block unseen.
        if (transfer.status == TransferStatus::Failed) return true;
        bytes = bytes.subspan(transfer.count);
        if (bytes.empty()) return true;
        platform::CurrentClock().sleep(kPartialWritePause);
    }
}

bool LineLost(PortIndex port) { return IsOpen(port) && lineLost; }

}  // namespace vantrel
