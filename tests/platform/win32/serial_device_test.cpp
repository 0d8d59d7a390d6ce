// A COM port driven through the Win32 communications API, against a pseudo-terminal that
// Wine maps as the port, and COM names that lead to no serial port. serial_line_test.sh runs this
// program: VANTREL_TEST_PORT names the COM port ("COM5"), VANTREL_TEST_LINE_SETTINGS the file in
// which the other end writes the line settings it sees ("57600 8N1 no-flow") before it sends back
// each byte it gets.
#include "platform/win32/serial_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Optional;
using ::testing::StartsWith;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Runs `read` on a thread of its own and returns what it brought. A read that never ends cannot
// be joined: after `limit` the program ends, saying so.
Transfer WithinLimit(const std::function<Transfer()>& read, std::chrono::seconds limit) {
    std::packaged_task<Transfer()> task(read);
    auto result = task.get_future();
    std::thread(std::move(task)).detach();
    if (result.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the read has not ended after " << limit.count() << " s";
        std::fflush(stdout);
        std::_Exit(1);
    }
    return result.get();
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

    // Another program opens the port and changes its driver's settings as `change` says.
    template <typename Change>
    void withOtherProgram(Change change) {
        const std::string name = "\\\\.\\" + port;
        HANDLE handle = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << ::GetLastError();
        DCB settings{};
        settings.DCBlength = sizeof settings;
        ASSERT_TRUE(::GetCommState(handle, &settings));
        change(handle, settings);
        ::CloseHandle(handle);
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

// Until the driver has taken the read time-out (a driver that refuses it, or none set yet), a
// read must not wait in the driver: another program left it with no time-outs at all, with
// which a read of a silent line would never end. (Wine takes every time-out a pseudo-terminal is
// given, so a refusal itself cannot be played here; it leaves the port in this same state.)
TEST_F(SerialLine, ReadsWithoutTheDriversTimeoutsEndAtTheReadTimeoutAndBringTheBytes) {
    withOtherProgram([](HANDLE handle, DCB&) {
        COMMTIMEOUTS none{};
        EXPECT_TRUE(::SetCommTimeouts(handle, &none)) << ::GetLastError();
    });
    ASSERT_EQ(device.open(port), OpenResult::Opened) << device.openFailure();
    device.applyLoaderSettings(19200);
    std::uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    const Transfer silent = WithinLimit([&] { return device.read({&byte, 1}); }, 5s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(silent.count, 0u);
    EXPECT_EQ(silent.status, TransferStatus::TimedOut);
    EXPECT_GE(took, 950ms);
    EXPECT_LE(took, 1400ms);

    ASSERT_EQ(device.write(std::vector<std::uint8_t>{0x00, 0x5A, 0xFF}).count, 3u);
    std::vector<std::uint8_t> back(3);
    const Transfer echoed = WithinLimit([&] { return device.read(back); }, 5s);
    EXPECT_EQ(echoed.status, TransferStatus::Done);
    EXPECT_EQ(back, (std::vector<std::uint8_t>{0x00, 0x5A, 0xFF}));
}

// What a COM name may lead to instead of a serial port: a file, a pipe, NUL (a character device
// with no line settings); and the mapped port, which is one.
TEST_F(SerialLine, OnlyACommunicationsDeviceIsASerialPort) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring fileName = std::wstring(folder) + L"vantrel-not-a-port.bin";
    HANDLE file = ::CreateFileW(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    HANDLE pipeRead = nullptr;
    HANDLE pipeWrite = nullptr;
    ASSERT_TRUE(::CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
    HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(null, INVALID_HANDLE_VALUE) << ::GetLastError();
    const std::string name = "\\\\.\\" + port;
    HANDLE serial = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(serial, INVALID_HANDLE_VALUE) << ::GetLastError();

    EXPECT_THAT(NoSerialPort(file), Optional(std::string("is a file")));
    EXPECT_THAT(NoSerialPort(pipeRead), Optional(std::string("is a pipe")));
    EXPECT_THAT(NoSerialPort(null), Optional(StartsWith("is a device with no line settings (")));
    EXPECT_EQ(NoSerialPort(serial), std::nullopt);
    for (HANDLE handle : {file, pipeRead, pipeWrite, null, serial}) ::CloseHandle(handle);
}

// A COM number that the test links to NUL, a character device with no line settings, is the open
// error with its one line, and the handle is closed: the device opens the real port afterwards.
TEST_F(SerialLine, AComNameThatLeadsToNoSerialPortIsTheOpenError) {
    const std::string other = port == "COM9" ? "COM8" : "COM9";
    constexpr const char* kNull = "\\??\\NUL";
    ASSERT_TRUE(::DefineDosDeviceA(DDD_RAW_TARGET_PATH, other.c_str(), kNull)) << ::GetLastError();
    // The next handle made takes the place that one closed just before leaves free: the open's.
    HANDLE freed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(freed, nullptr);
    ::CloseHandle(freed);

    EXPECT_EQ(device.open(other), OpenResult::Failed);
    EXPECT_FALSE(device.isOpen());
    DWORD flags = 0;
    EXPECT_FALSE(::GetHandleInformation(freed, &flags)) << "the open's handle is still open";
    EXPECT_THAT(device.openFailure(),
                StartsWith(other + ": \\\\.\\" + other + " is a device with no line settings ("));
    EXPECT_THAT(device.openFailure(),
                HasSubstr("), not a serial port. Check in the Device Manager"));
    const std::string said = err.str();
    EXPECT_THAT(said, ::testing::EndsWith(": " + device.openFailure() + "\n"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    ::DefineDosDeviceA(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                       other.c_str(), kNull);

    openAsLoad();
    EXPECT_EQ(echo({0xC3}), std::vector<std::uint8_t>{0xC3});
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
