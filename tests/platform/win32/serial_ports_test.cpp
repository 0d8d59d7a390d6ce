// The COM ports of a Windows machine, from a list of devices that the test gives: each port
// has the number the system gave it, whatever the port directory. And the names that the
// system's own list gives, from ports that the test registers in it.
#include <windows.h>
// After windows.h, which they need.
#include <devguid.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "platform/serial_ports.h"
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

LONG SetText(HKEY key, const std::wstring& name, const std::wstring& text) {
    return ::RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void SetProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property, const std::wstring& text) {
    EXPECT_TRUE(::SetupDiSetDeviceRegistryPropertyW(
        set, &device, property, reinterpret_cast<const BYTE*>(text.c_str()),
        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))))
        << ::GetLastError();
}

// A COM port that the test adds to the system's lists, as a driver's installation does: the
// kernel device in the registry's list of serial ports, and a device of the Ports class with
// its friendly name, maker and port name.
void RegisterPort(unsigned number, const std::wstring& kernelDevice,
                  const std::wstring& friendlyName, const std::wstring& maker) {
    const std::wstring comName = L"COM" + std::to_wstring(number);
    HKEY list = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &list, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(SetText(list, kernelDevice, comName), ERROR_SUCCESS);
    ::RegCloseKey(list);

    HDEVINFO set = ::SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    ASSERT_TRUE(::SetupDiCreateDeviceInfoW(set, L"PORTS", &GUID_DEVCLASS_PORTS, nullptr, nullptr,
                                           DICD_GENERATE_ID, &device))
        << ::GetLastError();
    SetProperty(set, device, SPDRP_FRIENDLYNAME, friendlyName + L" (" + comName + L")");
    SetProperty(set, device, SPDRP_MFG, maker);
    ASSERT_TRUE(::SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr))
        << ::GetLastError();
    HKEY key =
        ::SetupDiCreateDevRegKeyW(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    ASSERT_NE(key, INVALID_HANDLE_VALUE) << ::GetLastError();
    EXPECT_EQ(SetText(key, L"PortName", comName), ERROR_SUCCESS);
    ::RegCloseKey(key);
    ::SetupDiDestroyDeviceInfoList(set);
}

// The system's names reach the program as UTF-8, whatever the ANSI code page, and as a terminal
// or a window may show them: a control character, alone or opening an escape sequence, is '?'.
TEST(SystemPortNames, AreUtf8AndPrintable) {
    struct Case {
        unsigned number;
        std::wstring kernelDevice, friendlyName, maker;
        std::string device, product, manufacturer;
    };
    const std::vector<Case> cases = {
        {41, L"\\Device\\VCP0", L"Périphérique série USB", L"Société Électronique",
         "\\Device\\VCP0", "Périphérique série USB", "Société Électronique"},
        {42, L"\\Device\\VCP1", L"USB シリアルポート", L"株式会社", "\\Device\\VCP1",
         "USB シリアルポート", "株式会社"},
        {43, L"\\Device\\Serial\x1b[2J", L"\x1b]0;Owned\x07Port\x1b[31m", L"Maker\u009B1m",
         "\\Device\\Serial?[2J", "?]0;Owned?Port?[31m", "Maker?1m"},
        {44, L"\\Device\\VCP3", L"Line\x01\x7f\tend", L"Maker\r\n", "\\Device\\VCP3", "Line???end",
         "Maker??"},
    };
    for (const auto& row : cases) {
        RegisterPort(row.number, row.kernelDevice, row.friendlyName, row.maker);
    }
    const auto labels = PresentPortLabels(SystemSerialDevices());
    const PortTable table = NumberPorts(PortDirectory(), SystemSerialDevices());
    for (const auto& row : cases) {
        SCOPED_TRACE("COM" + std::to_string(row.number));
        const ComPort* port = table.find(row.number);
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->info.has_value());
        EXPECT_EQ(port->device.u8string(), std::u8string(row.device.begin(), row.device.end()));
        EXPECT_EQ(port->info->product, row.product);
        EXPECT_EQ(port->info->manufacturer, row.manufacturer);
        // The window's port list shows the same.
        const auto label = labels.find(row.number);
        ASSERT_NE(label, labels.end());
        EXPECT_THAT(label->second, ::testing::EndsWith("  " + row.product));
    }
}

}  // namespace
}  // namespace vantrel::platform
