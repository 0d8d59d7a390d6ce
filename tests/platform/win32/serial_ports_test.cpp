// The COM ports of a Windows machine, from a list of devices that the test gives: each port
// has the number the system gave it, whatever the port directory.
#include "platform/serial_ports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_serial_devices.h"

namespace vantrel::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

SerialDeviceInfo Port(const std::string& kernelDevice, std::optional<unsigned> number,
                      const std::string& product = "") {
    SerialDeviceInfo info;
    info.device = kernelDevice;
    info.comNumber = number;
    info.product = product;
    return info;
}

// "COM<n> <path> <device name>" for each port, "- <device>" for each device without a number.
std::vector<std::string> Summary(const PortTable& table) {
    std::vector<std::string> lines;
    for (const auto& port : table.ports) {
        lines.push_back("COM" + std::to_string(port.number) + " " + port.path.string() + " " +
                        port.deviceName());
    }
    for (const auto& info : table.unnumbered) lines.push_back("- " + info.device.string());
    return lines;
}

TEST(WindowsPortNumbers, AreTheSystemsOwnAndTheDirectoryPlaysNoPart) {
    test::FakeSerialDevices devices;
    devices.set = {
        Port("\\Device\\VCP0", 12, "USB Serial Port"), Port("\\Device\\Serial0", 1),
        Port("\\Device\\Serial9", std::nullopt),
        Port("\\Device\\Serial1", 1),  // a number listed twice: the first keeps it
    };
    EXPECT_TRUE(PortDirectory().empty());
    EXPECT_THAT(Summary(NumberPorts("C:\\elsewhere", devices)),
                ElementsAre("COM1 \\\\.\\COM1 Serial0", "COM12 \\\\.\\COM12 VCP0",
                            "- \\Device\\Serial9", "- \\Device\\Serial1"));
    EXPECT_THAT(PresentPortLabels(devices),
                ElementsAre(Pair(1u, "Serial0"), Pair(12u, "VCP0  USB Serial Port")));
    EXPECT_EQ(DescribeDevice("\\Device\\VCP0", devices).description, "USB Serial Port");
}

}  // namespace
}  // namespace vantrel::platform
