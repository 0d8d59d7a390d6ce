// COM numbers for the devices of a machine: simulated device sets against a port directory.
#include "platform/serial_ports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/posix_serial_device.h"
#include "support/fake_serial_devices.h"
#include "support/processes.h"
#include "support/working_directory.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

SerialDeviceInfo Uart(unsigned line, bool present = true) {
    SerialDeviceInfo info;
    info.device = "/dev/ttyS" + std::to_string(line);
    info.uartLine = line;
    info.uartPresent = present;
    info.driver = "serial8250";
    return info;
}

// Any word other than by-id and by-path, such as "none", leaves the stable name unset. The serial
// also stands for the USB port in the by-path name, so two adapters differ in either form as long
// as their serials do.
SerialDeviceInfo Adapter(const std::string& node, const std::string& serial,
                         const std::string& stable = "by-id") {
    SerialDeviceInfo info;
    info.device = "/dev/" + node;
    if (stable == "by-id")
        info.stableName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0";
    if (stable == "by-path")
        info.stableName = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:" + serial + ":1.0";
    info.driver = "ftdi_sio";
    info.usbId = "0403:6001";
    info.product = "FT232R USB UART";
    info.serialNumber = serial;
    return info;
}

// "COM<n> <device>" for each port, "COM<n> absent" for a link that leads nowhere, and
// "- <device>" for each device without a number.
std::vector<std::string> Summary(const PortTable& table) {
    std::vector<std::string> lines;
    for (const auto& port : table.ports) {
        lines.push_back("COM" + std::to_string(port.number) + " " +
                        (port.present() ? port.deviceName() : "absent"));
    }
    for (const auto& info : table.unnumbered) lines.push_back("- " + info.device.string());
    return lines;
}

struct NumberingCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // comN -> link target, made first
    std::vector<SerialDeviceInfo> devices;
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const NumberingCase& c, std::ostream* out) { *out << c.name; }

// Shared by the table test and the TEST_F tests below; those have no parameter, so GetParam() must
// stay out of the fixture and out of them.
class Numbering : public ::testing::TestWithParam<NumberingCase> {
protected:
    test::WorkingDirectory work;
    // Initialised from work, so it has to be declared after it. The directory is not made here: a
    // test that does not make it starts NumberPorts() without one.
    fs::path ports = work.path() / "ports";
    test::FakeSerialDevices devices;
};

TEST_P(Numbering, GivesEachDeviceItsNumber) {
    fs::create_directories(ports);
    // The targets need not exist on the machine that runs the test: create_symlink() stores them
    // as text and does not look them up.
    for (const auto& [entry, target] : GetParam().entries)
        fs::create_symlink(target, ports / entry);
    devices.set = GetParam().devices;
    EXPECT_THAT(Summary(NumberPorts(ports, devices)), ElementsAreArray(GetParam().expected));
}

// A UART on line n takes COM n+1, so ttyS0 and ttyS2 take COM1 and COM3 and the adapter beside
// them fills the gap at COM2. Links count first: with com1 leading to ttyUSB0, ttyS0 loses COM1
// and gets no other number. A number whose link leads nowhere is still taken, which is why the B2
// adapter becomes COM2.
INSTANTIATE_TEST_SUITE_P(
    DeviceSets, Numbering,
    ::testing::Values(
        NumberingCase{"none", {}, {}, {}},
        NumberingCase{"one adapter, no UART", {}, {Adapter("ttyUSB0", "A1")}, {"COM1 ttyUSB0"}},
        NumberingCase{"two adapters by name",
                      {},
                      {Adapter("ttyUSB1", "B2"), Adapter("ttyUSB0", "A1")},
                      {"COM1 ttyUSB0", "COM2 ttyUSB1"}},
        NumberingCase{"UART keeps its line, adapter the lowest free",
                      {},
                      {Uart(0), Uart(2), Adapter("ttyACM0", "A1")},
                      {"COM1 ttyS0", "COM2 ttyACM0", "COM3 ttyS2"}},
        NumberingCase{"phantom ttyS holds no number",
                      {},
                      {Uart(0, false), Uart(1, false), Adapter("ttyUSB0", "A1")},
                      {"COM1 ttyUSB0"}},
        NumberingCase{"link overrides the UART's number",
                      {{"com1", "/dev/ttyUSB0"}},
                      {Uart(0), Adapter("ttyUSB0", "A1")},
                      {"COM1 ttyUSB0", "- /dev/ttyS0"}},
        NumberingCase{"unplugged adapter keeps its number",
                      {{"com1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"}},
                      {Adapter("ttyUSB0", "B2")},
                      {"COM1 absent", "COM2 ttyUSB0"}},
        NumberingCase{"replugged adapter found by its stable name",
                      {{"com4", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"}},
                      {Adapter("ttyUSB3", "A1")},
                      {"COM4 ttyUSB3"}},
        NumberingCase{
            "entries other than comN are not ports",
            {{"com01", "/dev/ttyUSB0"}, {"com257", "/dev/ttyUSB0"}, {"console", "/dev/ttyUSB0"}},
            {Adapter("ttyUSB0", "A1")},
            {"COM1 ttyUSB0"}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            // Test names may hold only letters, digits and underscores: "one adapter, no UART"
            // becomes one_adapter__no_UART. The cast is needed because isalnum() is undefined for
            // a negative char.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST_F(Numbering, RemembersAnAdapterByItsStableNameAcrossReplugging) {
    devices.set = {Adapter("ttyUSB0", "A1"), Adapter("ttyUSB1", "B2", "by-path"),
                   Adapter("ttyUSB2", "C3", "none")};
    EXPECT_THAT(Summary(NumberPorts(ports, devices)),
                ElementsAre("COM1 ttyUSB0", "COM2 ttyUSB1", "COM3 ttyUSB2"));
    EXPECT_EQ(fs::read_symlink(ports / "com1"), devices.set[0].stableName);
    EXPECT_EQ(fs::read_symlink(ports / "com2"), devices.set[1].stableName);
    EXPECT_EQ(fs::read_symlink(ports / "com3"), "/dev/ttyUSB2");  // no stable name: the device

    // Replugged in another order, with the first one gone: every number stays.
    devices.set = {Adapter("ttyUSB0", "B2", "by-path"), Adapter("ttyUSB5", "D4")};
    // com1 still names the by-id link of A1, which is gone; com2 names the by-path link of B2, now
    // at ttyUSB0; com3 names /dev/ttyUSB2, where nothing is left. The two absent numbers stay
    // taken, so the new D4 gets COM4 and not COM1.
    EXPECT_THAT(Summary(NumberPorts(ports, devices)),
                ElementsAre("COM1 absent", "COM2 ttyUSB0", "COM3 absent", "COM4 ttyUSB5"));
}

TEST_F(Numbering, AnAdapterWhoseLinkCannotBeMadeKeepsItsNumberForThisRun) {
    // A file where the directory should be.
    std::ofstream(ports.string()) << "not a directory";
    devices.set = {Adapter("ttyUSB0", "A1")};
    // No link can be made under a plain file, yet the adapter must still get a number; the port's
    // path is then the device itself, as there is no link to open.
    auto table = NumberPorts(ports, devices);
    ASSERT_THAT(Summary(table), ElementsAre("COM1 ttyUSB0"));
    EXPECT_EQ(table.ports[0].path, "/dev/ttyUSB0");
}

// Copies of the program started at once (a station and a window, two stations) that meet one
// new adapter give it one number between them.
TEST_F(Numbering, ProcessesNumberingOneNewAdapterAtOnceGiveItOneLink) {
    devices.set = {Adapter("ttyUSB0", "A1")};
    int split = 0;
    // Whether the two processes collide depends on timing, so one good trial shows little; forty
    // of them, each starting without a port directory, give a race room to appear.
    for (int trial = 0; trial < 40; ++trial) {
        fs::remove_all(ports);
        const auto numbers = test::RunAtOnce(2, [&] {
            const auto table = NumberPorts(ports, devices);
            // 0 is no COM number, so a process that saw no port, or two of them, fails the count
            // of 1 below.
            return table.ports.size() == 1 ? static_cast<int>(table.ports[0].number) : 0;
        });
        const auto links = std::distance(fs::directory_iterator(ports), fs::directory_iterator());
        if (links != 1 || std::count(numbers.begin(), numbers.end(), 1) != 2) ++split;
    }
    EXPECT_EQ(split, 0) << "trials that gave the adapter more than one number";
}

TEST_F(Numbering, AnEntryIsOpenedWithoutAskingTheSystem) {
    fs::create_directories(ports);
    fs::create_symlink("/dev/pts/9", ports / "com7");
    devices.set = {Adapter("ttyUSB0", "A1")};

    // com7 leads to a pseudo-terminal that the device list does not hold, so the entry alone must
    // answer. The call count is read before the next lookup, since COM1 has no entry and needs the
    // devices.
    EXPECT_EQ(ComPortPath(7, ports, devices), ports / "com7");
    EXPECT_EQ(devices.calls, 0);
    EXPECT_EQ(ComPortPath(1, ports, devices), ports / "com1");
    // One adapter gives one number, so 2 has no device; 0 and 257 lie just outside COM1 to COM256.
    EXPECT_EQ(ComPortPath(2, ports, devices), std::nullopt);
    EXPECT_EQ(ComPortPath(0, ports, devices), std::nullopt);
    EXPECT_EQ(ComPortPath(257, ports, devices), std::nullopt);
}

TEST(ComPortText, NamesTheDeviceAndWhatItIs) {
    // deviceName() takes off /dev/ and keeps the rest, so /dev/pts/4 gives pts/4. description()
    // gives the product where there is one and otherwise the driver, as for the UART below.
    ComPort adapter{3, "/x/com3", "/dev/ttyUSB0", Adapter("ttyUSB0", "A1")};
    EXPECT_EQ(adapter.deviceName(), "ttyUSB0");
    EXPECT_EQ(adapter.description(), "FT232R USB UART");
    ComPort pty{7, "/x/com7", "/dev/pts/4", std::nullopt};
    EXPECT_EQ(pty.deviceName(), "pts/4");
    EXPECT_EQ(pty.description(), "pseudo-terminal");
    ComPort uart{1, "/dev/ttyS0", "/dev/ttyS0", Uart(0)};
    EXPECT_EQ(uart.description(), "serial8250");
}

// Under sudo -E the environment is the invoking user's: a port directory of that user would let
// them choose which device a root load writes to.
TEST(PortDirectoryAsRoot, OneOfAnotherUserIsNotUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const passwd* root = ::getpwuid(0);
    ASSERT_NE(root, nullptr);
    const fs::path own = fs::path(root->pw_dir) / ".vantrel" / "ports";
    test::WorkingDirectory work;
    const fs::path theirs = work.path() / "user";
    fs::create_directories(theirs / ".vantrel" / "ports");
    fs::create_directories(work.path() / "mine" / "ports");
    // The walk covers what lies below the folder but not the folder itself, so that one is given
    // away separately.
    for (const auto& entry : fs::recursive_directory_iterator(theirs))
        ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const fs::path home = ::getenv("HOME") != nullptr ? ::getenv("HOME") : "";

    struct Case {
        std::string name;
        std::string portDirectory;  // VANTREL_PORT_DIR; empty: unset
        fs::path home;
        fs::path expected;
        bool said;
    };
    // In the third case the home does not exist, so only the folder above it shows whose it is.
    // The last row, owned by root, is taken as given and without a word.
    const std::vector<Case> cases = {
        {"VANTREL_PORT_DIR of another user", theirs.string(), home, own, true},
        {"their HOME", "", theirs, own, true},
        {"their HOME, no port directory yet", "", theirs / "elsewhere", own, true},
        {"a directory of root's own", (work.path() / "mine" / "ports").string(), home,
         work.path() / "mine" / "ports", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.portDirectory.empty()) {
            ::unsetenv("VANTREL_PORT_DIR");
        } else {
            ::setenv("VANTREL_PORT_DIR", c.portDirectory.c_str(), 1);
        }
        ::setenv("HOME", c.home.c_str(), 1);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(PortDirectory(), c.expected);
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (c.said) {
            EXPECT_THAT(said, ::testing::HasSubstr("not used"));
            EXPECT_THAT(said, ::testing::HasSubstr(own.string()));
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        } else {
            EXPECT_EQ(said, "");
        }
    }
    ::unsetenv("VANTREL_PORT_DIR");
    ::setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace vantrel::platform
