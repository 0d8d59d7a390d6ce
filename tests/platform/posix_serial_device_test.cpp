// Opening a port on a real tty when something is in the way: a lock file, a device that is
// gone, a user without the right to it. Each refusal says why on standard error.
#include "platform/posix_serial_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include "support/fake_serial_devices.h"
#include "support/pty_port.h"
#include "support/working_directory.h"
#include "support/file_lines.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class PortOpen : public ::testing::Test {
protected:
    std::string lockFile() const { return (locks.path() / LockFileName(pty.slavePath())).string(); }

    test::PtyPort pty{1};
    test::WorkingDirectory locks;
    test::FakeSerialDevices devices;
    PosixSerialDevice device{std::cerr, devices, {{locks.path()}, "/proc"}};
};

TEST_F(PortOpen, ALiveLockFileRefusesAccessAndNamesItsProcess) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getppid()));
    std::ofstream(lockFile()) << text;

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(device.open("COM1"), OpenResult::AccessDenied);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(device.isOpen());
    EXPECT_THAT(said, HasSubstr("COM1: " + fs::canonical(pty.slavePath()).string() +
                                " is in use by another program"));
    EXPECT_THAT(said, HasSubstr("pid " + std::to_string(::getppid())));
    EXPECT_THAT(said, HasSubstr("lock file " + lockFile()));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

// The closing byte of a load is written just before the port closes; on a pseudo-terminal the
// close must not drop it on its way to the other end (a flush there did, one close in four).
TEST_F(PortOpen, TheLastBytesBeforeTheCloseReachTheOtherEnd) {
    const std::vector<std::uint8_t> bytes = {0x09, 0x07, 0x01};
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(device.open("COM1"), OpenResult::Opened);
        device.applyLoaderSettings(19200);
        ASSERT_EQ(device.write(bytes).count, bytes.size());
        device.close();
        std::vector<std::uint8_t> received;
        for (int wait = 0; wait < 50 && received.size() < bytes.size(); ++wait) {
            const auto more = pty.readAvailable(20);
            received.insert(received.end(), more.begin(), more.end());
        }
        ASSERT_EQ(received, bytes) << "round " << round;
    }
}

TEST_F(PortOpen, AStaleLockGivesWayToOursWhichGoesWithTheClose) {
    std::ofstream(lockFile()) << "     99999999\n";
    ASSERT_EQ(device.open("COM1"), OpenResult::Opened);
    std::ifstream in(lockFile());
    int pid = 0;
    in >> pid;
    EXPECT_EQ(pid, ::getpid());
    device.close();
    EXPECT_FALSE(fs::exists(lockFile()));
}

TEST_F(PortOpen, AMissingDeviceIsAPlainFailureThatListsThePortsPresent) {
    fs::create_symlink("/dev/ttyUSB97", pty.directory() / "com5");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(device.open("COM5"), OpenResult::Failed);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(said, HasSubstr("COM5: no such device"));
    const std::string pts = fs::canonical(pty.slavePath()).lexically_relative("/dev").string();
    EXPECT_THAT(said, HasSubstr("Ports present: COM1 (" + pts + ")."));
}

// A port is a serial line or nothing: whatever else a COM name leads to is the plain open
// failure, said in one line, and nothing is written to it. A file whose first bytes answer the
// handshake would otherwise take the whole load.
TEST_F(PortOpen, ANameThatLeadsToNoSerialLineIsTheOpenError) {
    const fs::path target = locks.path() / "target";
    const std::string answer("\x00\xD9", 2);
    const std::vector<std::tuple<std::string, std::function<void()>, std::string>> cases = {
        {"a regular file", [&] { std::ofstream(target, std::ios::binary) << answer; },
         "is a regular file"},
        {"a directory", [&] { fs::create_directory(target); }, "is a directory"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }, "is a FIFO"},
        {"a device that is no terminal", [] {}, "is not a terminal"},
    };
    for (const auto& [name, make, kind] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(target);
        make();
        fs::remove(pty.directory() / "com2");
        fs::create_symlink(kind == "is not a terminal" ? fs::path("/dev/null") : target,
                           pty.directory() / "com2");
        const fs::path resolved = fs::canonical(pty.directory() / "com2");

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(device.open("COM2"), OpenResult::Failed);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(device.isOpen());
        EXPECT_THAT(said, HasSubstr("COM2: " + resolved.string() + " " + kind));
        EXPECT_EQ(said,
                  std::string(program_invocation_short_name) + ": " + device.openFailure() + "\n");
        EXPECT_FALSE(fs::exists(locks.path() / LockFileName(resolved))) << "no lock file left";
        if (name == "a regular file") {
            EXPECT_EQ(test::ReadFile(target), answer);
        }
    }
}

// The device is the one the COM name led to when the port opened, whatever becomes of the link.
TEST_F(PortOpen, TheDeviceOpenedIsTheOneTheNameLedToThen) {
    ASSERT_EQ(device.open("COM1"), OpenResult::Opened);
    EXPECT_EQ(device.openFailure(), "");
    fs::remove(pty.directory() / "com1");
    fs::create_symlink("/dev/null", pty.directory() / "com1");
    EXPECT_EQ(device.openedDevice(), fs::canonical(pty.slavePath()).string());
    const std::uint8_t byte = 0x5A;
    ASSERT_EQ(device.write({&byte, 1}).count, 1u);
    EXPECT_EQ(pty.readAvailable(), std::vector<std::uint8_t>{byte});
    device.close();
    EXPECT_EQ(device.openedDevice(), "");
}

TEST_F(PortOpen, AUserWithoutTheRightToTheDeviceIsToldWhichGroupToJoin) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0660), 0);
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(said[1], STDERR_FILENO);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::_exit(device.open("COM1") == OpenResult::AccessDenied ? 0 : 1);
    }
    ::close(said[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    char buffer[512] = {};
    (void)!::read(said[0], buffer, sizeof buffer - 1);
    ::close(said[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_THAT(std::string(buffer), HasSubstr("Permission denied. Join the group "));
    EXPECT_THAT(std::string(buffer), HasSubstr("sudo usermod -aG "));
}

}  // namespace
}  // namespace vantrel::platform
