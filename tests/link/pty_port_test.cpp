// The serial port on a real tty: a pseudo-terminal whose master side plays the instrument.
#include "support/pty_port.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "support/load_bench.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::PtyPort;

class PtySerialPort : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, and before the members below are
    // destroyed, so the port is closed while its device still exists.
    void TearDown() override { ClosePort(load, 0); }
    PtyPort pty{1};
    std::unique_ptr<platform::SerialDevice> device = platform::NewSystemSerialDevice(std::cerr);
    // Keep this order of members: the line holds a reference to the device and load refers into
    // the line, and members are built from top to bottom and destroyed in reverse.
    test::LoadOnDevice line{*device, platform::SystemClock()};
    LoadContext& load = line.load;
};

TEST_F(PtySerialPort, OpenSetsRaw8N1At19200AndAReadOfOneByte) {
    termios before = pty.settings();
    // A driver state far from the loader's: cooked, parity, two stop bits, flow control.
    before.c_cflag |= PARENB | CSTOPB | CRTSCTS;
    // CSIZE is a field of several bits, so it is cleared first; OR-ing CS7 onto CS8 would leave
    // CS8 in place.
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS7;
    before.c_iflag |= IXON | IXOFF | ICRNL | INPCK;
    before.c_oflag |= OPOST | ONLCR;
    before.c_lflag |= ICANON | ECHO | ISIG;
    // Two control characters away from their usual values, so that the checks at the end can tell
    // whether opening kept them or wrote defaults.
    before.c_cc[VINTR] = 0x05;
    before.c_cc[VSTART] = 0x0B;
    // With these values a raw read would wait for four bytes, or for a gap after the first one, so
    // opening has to replace both.
    before.c_cc[VMIN] = 4;
    before.c_cc[VTIME] = 7;
    cfsetospeed(&before, B9600);
    cfsetispeed(&before, B9600);
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &before), 0);

    ASSERT_EQ(OpenPort(load, 0), 0);

    termios after = pty.settings();
    EXPECT_EQ(cfgetospeed(&after), B19200);
    EXPECT_EQ(cfgetispeed(&after), B19200);
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // CREAD turns the receiver on, and CLOCAL makes the tty ignore the modem control lines.
    EXPECT_EQ(after.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INPCK | ISTRIP), 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // Opening edits the settings it finds: control characters that it has no need to change keep
    // their values.
    EXPECT_EQ(after.c_cc[VINTR], 0x05);
    EXPECT_EQ(after.c_cc[VSTART], 0x0B);
    EXPECT_EQ(after.c_cc[VMIN], 1);
    EXPECT_EQ(after.c_cc[VTIME], 0);
}

TEST_F(PtySerialPort, BytesPassUnchangedBothWays) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    // Bytes a cooked line would translate or act on.
    const std::uint8_t block[] = {0x0D, 0x0A, 0x03, 0x11, 0x13, 0x7F, 0xFF, 0x00};
    EXPECT_EQ(WriteBlock(load, 0, block), 0);
    // For example, with ONLCR still on, 0x0A would arrive here as 0x0D 0x0A.
    EXPECT_EQ(pty.readAvailable(), std::vector<std::uint8_t>(std::begin(block), std::end(block)));

    // The whole block is queued before the first read, so a read that took more than its one byte
    // would lose the rest.
    ASSERT_EQ(::write(pty.master(), block, sizeof block), static_cast<ssize_t>(sizeof block));
    for (auto expected : block) {
        std::uint8_t byte = 0;
        ASSERT_TRUE(ReadByte(load, 0, byte));
        EXPECT_EQ(byte, expected);
    }
}

TEST_F(PtySerialPort, SetBaudRateChangesOnlyTheRate) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    termios changed = pty.settings();
    // Changed through the test's own descriptor after the open. If setting the rate wrote back a
    // remembered state, these two changes would be lost.
    changed.c_cflag |= CSTOPB;
    changed.c_cc[VQUIT] = 0x06;
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &changed), 0);

    SetBaudRate(load, 0, 57600);

    termios after = pty.settings();
    EXPECT_EQ(cfgetospeed(&after), B57600);
    EXPECT_NE(after.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(after.c_cc[VQUIT], 0x06);
}

TEST_F(PtySerialPort, SecondOpenIsRefusedAndTheOpenPortStillWorks) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    EXPECT_EQ(OpenPort(load, 0), -1);
    EXPECT_EQ(WriteByte(load, 0, 0x5A), 1);
    EXPECT_EQ(pty.readAvailable(), std::vector<std::uint8_t>{0x5A});
}

TEST_F(PtySerialPort, PortHeldByAnotherProgramIsARefusalOfAccess) {
    // The pipe makes the test wait until the child has tried for the lock; otherwise OpenPort
    // could get there first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // An flock belongs to the open file description, so the child opens the tty itself.
        // O_NOCTTY keeps it from becoming the child's controlling terminal, and LOCK_NB turns a
        // lock already held into an 'n' instead of a hang.
        int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
        char done = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &done, 1);
        ::pause();
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');

    EXPECT_EQ(OpenPort(load, 0), -2);
    EXPECT_EQ(WriteByte(load, 0, 0x00), -1) << "the port stays closed";

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The kernel drops the lock when the killed child's descriptor closes, and waiting for the
    // child first ensures that this has happened.
    EXPECT_EQ(OpenPort(load, 0), 0) << "free again once the other program let go";
}

TEST_F(PtySerialPort, MissingDeviceFailsPlainly) {
    // The link exists but leads nowhere. Index 6 is com7, as names count from one, and the result
    // is -1 because -2 is kept for refused access.
    std::filesystem::create_symlink(pty.directory() / "no-such-tty", pty.directory() / "com7");
    EXPECT_EQ(OpenPort(load, 6), -1);
    EXPECT_EQ(WriteByte(load, 6, 0x00), -1);
}

TEST_F(PtySerialPort, SilentLineReadsNothingAfterAboutOneSecond) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    std::uint8_t byte = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadByte(load, 0, byte));
    auto waited = std::chrono::steady_clock::now() - start;
    // The limits leave room around the one-second time-out for timer rounding below and a busy
    // machine above.
    EXPECT_GE(waited, 950ms);
    EXPECT_LT(waited, 1500ms);
}

TEST_F(PtySerialPort, BlocksThatTheOtherSideDrainsSlowlyAllGoOut) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    std::vector<std::uint8_t> sent(200'000);
    // i * 7 alone would repeat every 256 bytes and hide a lost stretch of that length. The second
    // term shifts it: index 0 gives 0, index 256 gives 1793, which is 1 as a byte.
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7 + i / 251);

    // The instrument starts reading only after more than a write time-out and then reads in
    // small sips, so the tty's queue fills and writes come back with part of a block.
    std::vector<std::uint8_t> received;
    std::thread instrument([&] {
        std::this_thread::sleep_for(1200ms);
        // The deadline ends the loop when bytes are missing, so the join below returns and the
        // comparison fails instead of the test hanging.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (received.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
            auto got = pty.readAvailable(20);
            received.insert(received.end(), got.begin(), got.end());
            std::this_thread::sleep_for(2ms);
        }
    });
    // 200 blocks of 1000 bytes. The total must stay a multiple of 1000, or the last subspan would
    // reach past the end.
    for (std::size_t offset = 0; offset < sent.size(); offset += 1000) {
        ASSERT_EQ(WriteBlock(load, 0, std::span(sent).subspan(offset, 1000)), 0);
    }
    // The thread fills received without a lock, so it may be read only after the join.
    instrument.join();
    EXPECT_EQ(received, sent);
}

TEST_F(PtySerialPort, HangUpMakesBlockWritesReportTheDeviceGone) {
    ASSERT_EQ(OpenPort(load, 0), 0);
    pty.hangUp();
    const std::uint8_t block[10] = {};
    EXPECT_EQ(WriteBlock(load, 0, block), 1) << "aborted";
    // A read on the dead line still takes its time-out instead of answering at once.
    std::uint8_t byte = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadByte(load, 0, byte));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 950ms);
}

}  // namespace
}  // namespace vantrel
