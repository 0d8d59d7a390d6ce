// A COM port driven through the Win32 communications API, against a pseudo-terminal that
// Wine maps as the port. serial_line_test.sh runs this program: VANTREL_TEST_PORT names the
// COM port ("COM5"), VANTREL_TEST_LINE_SETTINGS the file in which the other end writes the
// line settings it sees ("57600 8N1 no-flow") before it sends back each byte it gets.
#include "platform/win32/serial_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(port.empty() || settingsFile.empty())
            << "VANTREL_TEST_PORT and VANTREL_TEST_LINE_SETTINGS are unset: run this program "
               "through tests/platform/win32/serial_line_test.sh";
    }

    // Opens the port as a load does.
    void openAsLoad() {
        ASSERT_EQ(device.open(port), OpenResult::Opened) << device.openFailure();
        device.applyLoaderSettings(19200);
        device.setQueueSizes(0x80000, 0x8000);
        device.purge(true, true);
        device.setTimeouts(1000ms, 1000ms);
    }

    // Sends the bytes and collects what comes back, until all of them or a read brings none.
    std::vector<std::uint8_t> echo(const std::vector<std::uint8_t>& bytes) {
        const Transfer sent = device.write(bytes);
        EXPECT_EQ(sent.count, bytes.size());
        EXPECT_EQ(sent.status, TransferStatus::Done);
        std::vector<std::uint8_t> back(bytes.size());
        std::size_t got = 0;
        while (got < back.size()) {
            const Transfer read = device.read(std::span(back).subspan(got));
            if (read.count == 0) break;
            got += read.count;
        }
        back.resize(got);
        return back;
    }

    // The settings the other end saw with the last bytes it got.
    std::string lineSettings() const {
        std::ifstream file(settingsFile);
        std::string text;
        std::getline(file, text);
        return text;
    }

    const std::string port = Environment("VANTREL_TEST_PORT");
    const std::string settingsFile = Environment("VANTREL_TEST_LINE_SETTINGS");
    std::ostringstream err;
    Win32SerialDevice device{err, SystemSerialDevices()};
};

TEST_F(SerialLine, EveryByteValueCrossesBothWaysUnchanged) {
    openAsLoad();
    std::vector<std::uint8_t> bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    EXPECT_EQ(echo(bytes), bytes);
    EXPECT_EQ(lineSettings(), "19200 8N1 no-flow");
}

TEST_F(SerialLine, EachRateSetReachesTheOtherSide) {
    openAsLoad();
    for (std::uint32_t rate : {57600u, 115200u, 19200u}) {
        device.setBaudRate(rate);
        EXPECT_EQ(echo({0x55}), std::vector<std::uint8_t>{0x55}) << rate;
        EXPECT_EQ(lineSettings(), std::to_string(rate) + " 8N1 no-flow");
    }
}

// Another program left the port at 9600 7E2 with both kinds of flow control and its own
// special characters: the load's settings replace the frame and the flow control, and keep
// the characters.
TEST_F(SerialLine, LoaderSettingsReplaceWhatTheDriverHeldButTheSpecialCharacters) {
    const std::string name = "\\\\.\\" + port;
    auto withOtherProgram = [&](auto change) {
        HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << ::GetLastError();
        DCB settings{};
        settings.DCBlength = sizeof settings;
        ASSERT_TRUE(::GetCommState(handle, &settings));
        change(handle, settings);
        ::CloseHandle(handle);
    };
    withOtherProgram([](HANDLE handle, DCB& settings) {
        settings.BaudRate = 9600;
        settings.ByteSize = 7;
        settings.Parity = EVENPARITY;
        settings.StopBits = TWOSTOPBITS;
        settings.fOutxCtsFlow = TRUE;
        settings.fRtsControl = RTS_CONTROL_HANDSHAKE;
        settings.fOutX = TRUE;
        settings.fInX = TRUE;
        settings.XonChar = 0x21;
        settings.XoffChar = 0x22;
        EXPECT_TRUE(::SetCommState(handle, &settings)) << ::GetLastError();
    });
    openAsLoad();
    EXPECT_EQ(echo({0x11, 0x13, 0x21, 0x22}), (std::vector<std::uint8_t>{0x11, 0x13, 0x21, 0x22}));
    EXPECT_EQ(lineSettings(), "19200 8N1 no-flow");
    device.close();
    withOtherProgram([](HANDLE, DCB& settings) {
        EXPECT_EQ(settings.XonChar, 0x21);
        EXPECT_EQ(settings.XoffChar, 0x22);
        EXPECT_FALSE(settings.fOutX || settings.fInX || settings.fOutxCtsFlow);
    });
}

TEST_F(SerialLine, ReadOnASilentLineEndsAtTheReadTimeout) {
    openAsLoad();
    for (auto timeout : {1000ms, 300ms}) {
        device.setTimeouts(timeout, 1000ms);
        std::uint8_t byte = 0;
        const auto start = std::chrono::steady_clock::now();
        const Transfer read = device.read({&byte, 1});
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(read.count, 0u);
        EXPECT_EQ(read.status, TransferStatus::TimedOut);
        EXPECT_GE(took, timeout - 50ms) << timeout.count();
        EXPECT_LE(took, timeout + 400ms) << timeout.count();
    }
}

TEST_F(SerialLine, ASecondOpenLeavesTheOpenPortAsItIs) {
    openAsLoad();
    EXPECT_EQ(device.open(port), OpenResult::Failed);
    EXPECT_TRUE(device.isOpen());
    EXPECT_EQ(echo({0xA5}), std::vector<std::uint8_t>{0xA5});
}

TEST_F(SerialLine, AMissingPortFailsWithOneLineThatNamesThePortsPresent) {
    EXPECT_EQ(device.open("\\\\.\\COM200"), OpenResult::Failed);
    EXPECT_FALSE(device.isOpen());
    EXPECT_THAT(device.openFailure(), StartsWith("COM200: no such device"));
    // The mapped port is in the system's list of serial ports, with the kernel device it is.
    EXPECT_THAT(device.openFailure(), HasSubstr(port + " (Serial"));
    const std::string said = err.str();
    EXPECT_THAT(said, ::testing::EndsWith(": " + device.openFailure() + "\n"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

TEST_F(SerialLine, TheMappedPortIsListedAsTheDeviceItOpens) {
    const unsigned number = ComNumber(port).value_or(0);
    const PortTable table = NumberPorts(PortDirectory(), SystemSerialDevices());
    const ComPort* listed = table.find(number);
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(listed->present());
    EXPECT_EQ(listed->path, "\\\\.\\" + port);
    openAsLoad();
    EXPECT_EQ(device.openedDevice(), listed->device.string());
    EXPECT_THAT(device.openedDevice(), StartsWith("\\Device\\"));
    EXPECT_EQ(PresentPortLabels(SystemSerialDevices()).count(number), 1u);
}

}  // namespace
}  // namespace vantrel::platform
