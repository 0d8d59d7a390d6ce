// What the port list, the records and the devices say of COM ports on every system; each
// system numbers its ports in its own file (posix/, win32/).
#include "platform/serial_ports.h"

#include <charconv>
#include <system_error>

namespace vantrel::platform {
namespace {

constexpr std::string_view kDeviceNamespacePrefix = "\\\\.\\";
// Where the Windows kernel names its devices ("\\Device\\Serial0").
constexpr std::string_view kKernelDevices = "\\Device\\";

}  // namespace

std::optional<unsigned> ComNumber(std::string_view comName) {
    if (comName.starts_with(kDeviceNamespacePrefix))
        comName.remove_prefix(kDeviceNamespacePrefix.size());
    if (!comName.starts_with("COM")) return std::nullopt;
    comName.remove_prefix(3);
    unsigned number = 0;
    auto [end, error] = std::from_chars(comName.data(), comName.data() + comName.size(), number);
    // The digits must fill the rest of the name and give 1 to 256. "COM3x" stops at the x, "COM0"
    // and "COM257" fall outside the range, and a bare "COM" or a number too large for unsigned
    // comes back as an error.
    if (error != std::errc{} || end != comName.data() + comName.size() || number == 0 ||
        number > kMaxComNumber) {
        return std::nullopt;
    }
    return number;
}

std::string SerialDeviceInfo::description() const { return product.empty() ? driver : product; }

std::string ComPort::deviceName() const {
    std::string name = device.string();
    if (name.starts_with(kKernelDevices)) return name.substr(kKernelDevices.size());
    // Works on the text of the path alone: "/dev/pts/3" gives "pts/3", while "/tmp/tty" would give
    // "../tmp/tty" and so keeps its full name.
    auto relative = device.lexically_relative("/dev");
    if (relative.empty() || *relative.begin() == "..") return name;
    return relative.string();
}

std::string ComPort::description() const {
    if (info) return info->description();
    return device.string().starts_with("/dev/pts/") ? "pseudo-terminal" : "";
}

const ComPort* PortTable::find(unsigned number) const {
    for (const auto& port : ports) {
        // The pointer leads into `ports`, so it holds only as long as the table lives and the
        // vector is not changed.
        if (port.number == number) return &port;
    }
    return nullptr;
}

DeviceFacts DescribeDevice(const std::filesystem::path& device, SerialDeviceSource& source) {
    if (device.string().starts_with("/dev/pts/")) return {"pseudo-terminal", ""};
    for (const auto& info : source.devices()) {
        // The paths are compared as written: a link to a listed device does not match unless the
        // caller has resolved it first.
        if (info.device == device) return {info.description(), info.serialNumber};
    }
    return {};
}

std::map<unsigned, std::string> PresentPortLabels(SerialDeviceSource& source) {
    std::map<unsigned, std::string> labels;
    // Numbering can create links for adapters seen for the first time, so asking for labels may
    // change the port directory.
    for (const auto& port : NumberPorts(PortDirectory(), source).ports) {
        if (!port.present()) continue;
        auto description = port.description();
        labels[port.number] = port.deviceName() + (description.empty() ? "" : "  " + description);
    }
    return labels;
}

}  // namespace vantrel::platform
