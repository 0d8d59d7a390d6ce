// Opening a port on a real tty when something is in the way: a lock file, a device that is
// gone, a user without the right to it. Each refusal says why on standard error.
#include "platform/posix_serial_device.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/fake_serial_devices.h"
#include "support/pty_port.h"
#include "support/working_directory.h"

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
    PosixSerialDevice device{&devices, {{locks.path()}, "/proc"}};
};

TEST_F(PortOpen, ALiveLockFileRefusesAccessAndNamesItsProcess) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getppid()));
    std::ofstream(lockFile()) << text;

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(device.open("COM1"), OpenResult::AccessDenied);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(device.isOpen());
    EXPECT_THAT(said, HasSubstr("COM1: " + fs::canonical(pty.slavePath()).string() + " is in use by another program"));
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
