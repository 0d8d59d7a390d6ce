// The instrument on a real pty, driven by a hand-written host through the link in the port
// directory, as vantrel-bootloader finds it.

#include "simulated_instrument.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_line.h"
#include "link/protocol.h"
#include "sim_scratch.h"

namespace vantrel::sim {
namespace {

using namespace std::chrono_literals;
using test::ImageBytes;

// Runs the simulated instrument on a pseudo-terminal and checks both ends of the line: what a host
// can read and write, and what the instrument logs, reports as findings and counts. A test fills
// an InstrumentConfig, starts the instrument, opens its link with a HostLine at the loader's
// speed, then sends bytes and compares. Start comes before open, because the link is there only
// once the instrument runs. The instrument takes bytes in its own time, so tests wait on its byte
// count, its status or its count of finished loads before they look at the results. The fixture
// shares the loader, the image and a running total of bytes sent between its helpers.
constexpr auto kWait = 2000ms;
// The longest a host waits for one answer byte. A test that expects silence passes a shorter time
// of its own, because that wait has to run out in full.
constexpr auto kAnswerWait = 1000ms;
// The largest piece send() hands to one host write.
constexpr std::size_t kBlock = protocol::kBlockBytes;

// Builds the byte sequence the checksum is expected to cover: the loader first, then the image
// bytes sent. The order matters to the comparison, so the arguments must come in the order of
// sending.
std::vector<std::uint8_t> Concatenate(const std::vector<std::uint8_t>& first,
                                      const std::vector<std::uint8_t>& second) {
    std::vector<std::uint8_t> all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

class SimulatedInstrumentTest : public test::SimScratch {
protected:
    // A loader of 2500 bytes and one firmware image file of 1201 bytes (1200 to send).
    void SetUp() override {
        SimScratch::SetUp();
        // Different seeds give the loader and the image different contents, and fixed seeds give
        // the same bytes on each run.
        loader_ = ImageBytes(2500, 11);
        imageFile_ = ImageBytes(1201, 12);
        // The last byte of an image file is not sent: 1201 bytes on disk leave 1200 for the line.
        // The checksum, the log's totals and the byte counts below all work with 1200.
        imageToSend_.assign(imageFile_.begin(), imageFile_.end() - 1);
    }

    // Points the instrument at the scratch directory, so the link and the files lie side by side
    // there. With files, each call writes both again from loader_ and imageFile_. Without them the
    // file set stays at its default, and the instrument has no contents to compare a load with.
    InstrumentConfig config(bool withFiles = true) const {
        InstrumentConfig config;
        config.portDirectory = dir_;
        if (withFiles) {
            // The order gives the numbers used in faults and findings: the loader is image 0, the
            // firmware image is image 1.
            config.fileSet = {writeFile("LOADER.AXF", loader_), writeFile("IMAGE.AXF", imageFile_)};
        }
        return config;
    }

    // Sends bytes and waits until the instrument has taken all it has been sent so far. The
    // host waits 2 s after a speed command before it changes its own speed; this is the
    // same, without the waiting.
    void send(HostLine& host, const SimulatedInstrument& instrument,
              const std::vector<std::uint8_t>& bytes) {
        // Goes block by block; the last block takes what is left. An empty vector writes nothing
        // and goes straight on to the wait, which then asks for the same total as before.
        for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
            const auto count = std::min(kBlock, bytes.size() - at);
            ASSERT_EQ(host.write({bytes.data() + at, count}).count, count);
        }
        // The instrument's count runs over its whole life, so the wait needs the total and not
        // this call's size. After a handshake (1) and the loader (2500) it waits for 2501.
        sentSoFar_ += bytes.size();
        ASSERT_TRUE(instrument.waitForBytesReceived(sentSoFar_, kWait));
    }

    // Reads one answer byte. The ASSERT macros need a function that returns void, so a missing
    // answer is recorded with EXPECT and 0 is handed back; the failure shows even where 0 would
    // pass the caller's comparison.
    std::uint8_t answer(HostLine& host) {
        auto byte = host.readByte(kAnswerWait);
        EXPECT_TRUE(byte.has_value()) << "no answer";
        return byte.value_or(0);
    }

    // One whole load as the bootloader sends it in the fast form, with `image` in place of
    // the image's bytes to send. Returns the checksum word the instrument answered.
    std::uint16_t driveFastLoad(HostLine& host, const SimulatedInstrument& instrument,
                                const std::vector<std::uint8_t>& image) {
        // The handshake has to be answered before the loader goes out, at the speed the line was
        // opened with.
        send(host, instrument, {protocol::kHandshake});
        EXPECT_EQ(answer(host), protocol::kReplyHardwareRev03);
        send(host, instrument, loader_);
        send(host, instrument, {protocol::kLinkSpeed, protocol::kSpeedCode57600});
        // The host changes speed only after send() has seen both bytes of the speed command taken.
        // Changing earlier could put the command itself on the line at the new speed, which the
        // instrument would log and report.
        EXPECT_TRUE(host.setBaudRate(protocol::kFastBaudRate));
        // The image's first two bytes go alone, because the instrument answers them with the erase
        // acknowledge. The rest follows only after that answer, so `image` must hold at least two
        // bytes.
        send(host, instrument, {image[0], image[1]});
        EXPECT_EQ(answer(host), protocol::kEraseAcknowledge);
        send(host, instrument, {image.begin() + 2, image.end()});
        send(host, instrument, {protocol::kLinkSpeed, protocol::kSpeedCode19200});
        // The checksum exchange runs at the loader's speed again, so the line is set back before
        // the request goes out.
        EXPECT_TRUE(host.setBaudRate(protocol::kLoaderBaudRate));
        send(host, instrument, {protocol::kChecksumRequest, protocol::kChecksumRequestSecond});
        send(host, instrument, {protocol::kChecksumByteRequest});
        // Each byte request draws one half of the word, the high half first: answers 0x12 and 0x34
        // give 0x1234.
        const std::uint8_t high = answer(host);
        send(host, instrument, {protocol::kChecksumByteRequest});
        const std::uint8_t low = answer(host);
        send(host, instrument, {protocol::kClosingByte});
        // Waits for the first finished load of the instrument's life, so this helper fits one load
        // per instrument. After it returns, the status and logs cover the closing byte too.
        EXPECT_TRUE(instrument.waitForLoadsFinished(1, kWait));
        return static_cast<std::uint16_t>(high << 8 | low);
    }

    std::vector<std::uint8_t> loader_;
    std::vector<std::uint8_t> imageFile_;
    std::vector<std::uint8_t> imageToSend_;
    // Total bytes handed to send() in this test. It matches the instrument's count as long as the
    // test uses one instrument and sends everything before the next send() through that helper;
    // tests that write to the host directly afterwards work out their own totals.
    std::size_t sentSoFar_ = 0;
};

// With no port number set, the link is com1.
TEST_F(SimulatedInstrumentTest, LinkAppearsWhileRunningAndGoesWithStop) {
    SimulatedInstrument instrument(config(false));
    ASSERT_TRUE(instrument.start()) << instrument.error();
    const auto link = dir_ / "com1";

    EXPECT_EQ(instrument.linkPath(), link);
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), instrument.slavePath());
    EXPECT_TRUE(std::filesystem::exists(instrument.slavePath()));

    instrument.stop();
    // symlink_status looks at the link itself. A plain exists() would follow it, and a link left
    // behind to a pty that is gone would look as if it had been removed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(SimulatedInstrumentTest, ReplacesAStaleLink) {
    // The target does not exist, so the link dangles as one left by an earlier run would. start()
    // has to replace it and not fail on the name being taken.
    std::filesystem::create_symlink("/dev/pts/no-such-pty", dir_ / "com7");
    InstrumentConfig settings = config(false);
    settings.comNumber = 7;
    SimulatedInstrument instrument(settings);

    ASSERT_TRUE(instrument.start()) << instrument.error();

    EXPECT_EQ(std::filesystem::read_symlink(dir_ / "com7"), instrument.slavePath());
}

// A regular file under the link's name is somebody's data: start() has to fail, say why, and leave
// the file in place.
TEST_F(SimulatedInstrumentTest, LeavesAFileThatIsNoLinkAlone) {
    std::ofstream(dir_ / "com1") << "not a link";
    SimulatedInstrument instrument(config(false));

    EXPECT_FALSE(instrument.start());
    EXPECT_NE(instrument.error().find("not a link"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "com1"));
}

// Derives from SimScratch directly, since a handshake needs neither loader nor image.
// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in.
class HandshakeOnTheLineTest : public test::SimScratch,
                               public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(HandshakeOnTheLineTest, HostSeesTheReply) {
    InstrumentConfig settings;
    settings.portDirectory = dir_;
    settings.handshakeReply = GetParam();
    SimulatedInstrument instrument(settings);
    ASSERT_TRUE(instrument.start()) << instrument.error();
    HostLine host;
    ASSERT_TRUE(host.open(instrument.linkPath(), protocol::kLoaderBaudRate));

    ASSERT_EQ(host.writeByte(protocol::kHandshake).count, 1u);

    EXPECT_EQ(host.readByte(kAnswerWait), GetParam());
    // Both logs must hold exactly one byte, so an echo or a repeated reply would fail here even
    // though the host read the right value first.
    EXPECT_EQ(instrument.receivedBytes(), std::vector<std::uint8_t>{protocol::kHandshake});
    EXPECT_EQ(instrument.sentBytes(), std::vector<std::uint8_t>{GetParam()});
}

// 0x42 stands beside the named replies to show that the instrument sends whatever value it is
// configured with.
INSTANTIATE_TEST_SUITE_P(EveryReply, HandshakeOnTheLineTest,
                         ::testing::Values(protocol::kReplyMaintenance,
                                           protocol::kReplyMaintenanceAlternate,
                                           protocol::kReplyHardwareRev02,
                                           protocol::kReplyHardwareRev03, 0x42));

// A run that ends with the load a wrong reply ended (vantrel-sim --once) stops with the reply
// still unread by a host that is slow to read: the host reads it before the line goes; a host
// that never reads holds the stop no longer than the limit.
class StopAfterARefusalTest : public SimulatedInstrumentTest {
protected:
    // Leaves each test with a load already ended by the reply 0x42 and with that reply still
    // unread. The wait at the end makes sure the load is over before the test calls stop(). A
    // fatal failure here keeps the test body from running.
    void SetUp() override {
        SimulatedInstrumentTest::SetUp();
        InstrumentConfig settings = config(false);
        settings.handshakeReply = 0x42;
        instrument_ = std::make_unique<SimulatedInstrument>(settings);
        ASSERT_TRUE(instrument_->start()) << instrument_->error();
        ASSERT_TRUE(host_.open(instrument_->linkPath(), protocol::kLoaderBaudRate));
        ASSERT_EQ(host_.writeByte(protocol::kHandshake).count, 1u);
        ASSERT_TRUE(instrument_->waitForLoadsFinished(1, kWait));
    }

    // Held by pointer because its settings are put together in SetUp. Members are destroyed in
    // reverse order, so the host closes its end before the instrument goes, and the scratch
    // directory outlives both.
    std::unique_ptr<SimulatedInstrument> instrument_;
    HostLine host_;
};

TEST_F(StopAfterARefusalTest, KeepsTheLineUntilTheHostHasReadTheReply) {
    std::optional<std::uint8_t> reply;
    // The thread alone uses host_ while stop() runs, and it writes `reply`, which is read only
    // after join(), so the two threads never touch it at the same time. It starts reading after
    // 300 ms, well inside the 2000 ms that stop() may wait.
    std::thread slowHost([&] {
        std::this_thread::sleep_for(300ms);
        reply = host_.readByte(kAnswerWait);
    });
    instrument_->stop(2000ms);
    slowHost.join();
    EXPECT_EQ(reply, std::optional<std::uint8_t>(0x42));
}

TEST_F(StopAfterARefusalTest, WaitsNoLongerThanItsLimitForAHostThatDoesNotRead) {
    const auto start = std::chrono::steady_clock::now();
    instrument_->stop(300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that stop() really waited for the reader, with 50 ms of slack under
    // the 300 ms limit. The upper bound leaves room for a busy machine.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 1500ms);
}

TEST_F(SimulatedInstrumentTest, SilentHandshakeLeavesTheHostWithoutAnswer) {
    InstrumentConfig settings = config(false);
    // An empty reply means that the instrument takes the handshake and says nothing. The load then
    // counts as finished, with a fault as its end.
    settings.handshakeReply = std::nullopt;
    SimulatedInstrument instrument(settings);
    ASSERT_TRUE(instrument.start()) << instrument.error();
    HostLine host;
    ASSERT_TRUE(host.open(instrument.linkPath(), protocol::kLoaderBaudRate));

    ASSERT_EQ(host.writeByte(protocol::kHandshake).count, 1u);

    // This wait runs out whenever the test passes, so it is kept short.
    EXPECT_EQ(host.readByte(200ms), std::nullopt);
    EXPECT_TRUE(instrument.waitForLoadsFinished(1, kWait));
    EXPECT_EQ(instrument.status().lastEnd, LoadEnd::Fault);
    EXPECT_TRUE(instrument.sentBytes().empty());
}

TEST_F(SimulatedInstrumentTest, LineLogRecordsTheSpeedTheHostSet) {
    SimulatedInstrument instrument(config(false));
    ASSERT_TRUE(instrument.start()) << instrument.error();
    HostLine host;
    ASSERT_TRUE(host.open(instrument.linkPath(), protocol::kLoaderBaudRate));
    send(host, instrument, {protocol::kHandshake});
    ASSERT_TRUE(host.readByte(kAnswerWait).has_value());

    ASSERT_TRUE(host.setBaudRate(protocol::kFastBaudRate));
    // Goes out at the fast speed with no speed command before it, which is what makes the speed
    // wrong.
    send(host, instrument, {0x55});

    const auto lineLog = instrument.lineLog();
    // Three entries in the order of the line: the handshake received, the reply sent, the 0x55
    // received. Both directions share this one log.
    ASSERT_EQ(lineLog.size(), 3u);
    EXPECT_EQ(lineLog[0].direction, Direction::Received);
    EXPECT_EQ(lineLog[0].role, Role::Handshake);
    EXPECT_EQ(lineLog[0].baud, protocol::kLoaderBaudRate);
    EXPECT_EQ(lineLog[1].direction, Direction::Sent);
    EXPECT_EQ(lineLog[1].role, Role::HandshakeReply);
    EXPECT_EQ(lineLog[1].byte, protocol::kReplyHardwareRev03);
    EXPECT_EQ(lineLog[2].byte, 0x55);
    EXPECT_EQ(lineLog[2].baud, protocol::kFastBaudRate);
    EXPECT_LE(lineLog[0].time, lineLog[2].time);

    // Without a file set the 0x55 fits nowhere, and it came at the wrong speed.
    const auto findings = instrument.findings();
    // One byte can raise more than one finding: the 0x55 gives the unexpected byte first, then the
    // wrong speed.
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].kind, FindingKind::UnexpectedByte);
    EXPECT_EQ(findings[1].kind, FindingKind::WrongSpeed);
    EXPECT_EQ(findings[1].baud, protocol::kFastBaudRate);
    EXPECT_EQ(findings[1].expectedBaud, protocol::kLoaderBaudRate);
}

TEST_F(SimulatedInstrumentTest, BytesSentWithAnotherFrameThan8N1AreReported) {
    SimulatedInstrument instrument(config(false));
    ASSERT_TRUE(instrument.start()) << instrument.error();
    HostLine host;
    ASSERT_TRUE(host.open(instrument.linkPath(), protocol::kLoaderBaudRate));
    send(host, instrument, {protocol::kHandshake});
    ASSERT_TRUE(host.readByte(kAnswerWait).has_value());
    // The baseline: a handshake in the normal frame raises nothing, so the frame findings below
    // come from the changed settings.
    EXPECT_TRUE(instrument.findings().empty());

    // Two stop bits, then hardware flow control (a pty holds 8 data bits without parity itself).
    const auto reframe = [&](auto change) {
        // Opens the line a second time beside the host. Terminal settings belong to the pty and
        // not to a descriptor, so the change also applies to what the host sends next. O_NOCTTY
        // keeps the pty from becoming the test's controlling terminal.
        int fd = ::open(instrument.linkPath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios settings{};
        ASSERT_EQ(::tcgetattr(fd, &settings), 0);
        change(settings);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0) << std::strerror(errno);
        ::close(fd);
    };
    reframe([](termios& t) { t.c_cflag |= CSTOPB; });
    send(host, instrument, {protocol::kHandshake});
    // Takes the second stop bit away again, so that the second finding rests on flow control
    // alone.
    reframe([](termios& t) { t.c_cflag = (t.c_cflag & ~CSTOPB) | CRTSCTS; });
    send(host, instrument, {protocol::kHandshake});

    const auto findings = instrument.findings();
    // Counts frame findings only, one for each changed setting, so findings of another kind about
    // the repeated handshakes would not upset the number.
    ASSERT_EQ(std::count_if(findings.begin(), findings.end(),
                            [](const Finding& f) { return f.kind == FindingKind::WrongFrame; }),
              2);
    EXPECT_NE(Describe(findings.back()).find("frame other than 8N1"), std::string::npos);
}

TEST_F(SimulatedInstrumentTest, WholeFastLoadGetsEveryReplyAndTheChecksumOfWhatItSent) {
    InstrumentConfig settings = config();
    settings.lineLogPath = dir_ / "lineLog.txt";
    SimulatedInstrument instrument(settings);
    ASSERT_TRUE(instrument.start()) << instrument.error();
    HostLine host;
    ASSERT_TRUE(host.open(instrument.linkPath(), protocol::kLoaderBaudRate));

    const std::uint16_t word = driveFastLoad(host, instrument, imageToSend_);

    // The word covers the 2500 loader bytes and the 1200 image bytes. The handshake, the speed
    // commands and the checksum requests stay out of it.
    EXPECT_EQ(word, ChecksumWordOf(Concatenate(loader_, imageToSend_)));
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(instrument.findings().empty()) << Describe(instrument.findings().front());
    EXPECT_EQ(instrument.status().lastEnd, LoadEnd::Closed);
    // 1 handshake + 2500 + 2 + 1200 + 2 + 2 + 2 + 1: every byte the host sent, in order.
    EXPECT_EQ(instrument.receivedBytes().size(), 1u + 2500 + 2 + 1200 + 2 + 2 + 2 + 1);

    const auto lineLog = instrument.lineLog();
    // Finds the first log entry with a role. For a run of bytes that is offset 0, which the texts
    // below rely on.
    auto entryOf = [&](Role role) {
        return std::find_if(lineLog.begin(), lineLog.end(),
                            [role](const LineLogEntry& e) { return e.role == role; });
    };
    ASSERT_NE(entryOf(Role::EraseAcknowledge), lineLog.end());
    EXPECT_EQ(entryOf(Role::EraseAcknowledge)->image, 1);
    EXPECT_EQ(Describe(*entryOf(Role::LoaderByte)), "loader 0/2500");
    // The total is the 1200 bytes to send, not the 1201 in the file.
    EXPECT_EQ(Describe(*entryOf(Role::EraseHead)), "erase head image 1 0/1200");
    EXPECT_EQ(entryOf(Role::EraseHead)->baud, protocol::kFastBaudRate);
    EXPECT_EQ(entryOf(Role::ChecksumRequest)->baud, protocol::kLoaderBaudRate);

    // The log file is read after stop(), when the instrument adds nothing more to it.
    instrument.stop();
    std::ifstream file(settings.lineLogPath);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("recv  00  19200 handshake"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("sent  C6  57600 erase ack image 1"), std::string::npos);
    EXPECT_NE(text.str().find("closing byte"), std::string::npos);
    EXPECT_EQ(text.str().find("# finding"), std::string::npos);
}

TEST_F(SimulatedInstrumentTest, AChangedByteIsAFindingAndChangesTheChecksum) {
    SimulatedInstrument instrument(config());
    ASSERT_TRUE(instrument.start()) << instrument.error();
    HostLine host;
    ASSERT_TRUE(host.open(instrument.linkPath(), protocol::kLoaderBaudRate));
    std::vector<std::uint8_t> damaged = imageToSend_;
    // Flipping one bit makes the byte differ whatever its value was. Offset 700 lies beyond the
    // two head bytes, so the erase acknowledge still comes as usual.
    damaged[700] ^= 0x10;

    const std::uint16_t word = driveFastLoad(host, instrument, damaged);

    EXPECT_NE(word, ChecksumWordOf(Concatenate(loader_, imageToSend_)));
    EXPECT_EQ(word, ChecksumWordOf(Concatenate(loader_, damaged)));
    const auto findings = instrument.findings();
    // One finding for one changed byte: the bytes after it are still compared at their own
    // offsets, and the load runs to its end.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].kind, FindingKind::WrongByte);
    EXPECT_EQ(findings[0].image, 1);
    // Offsets count from the image's start with the head included, although driveFastLoad sends
    // the head in a separate call.
    EXPECT_EQ(findings[0].offset, 700);
    EXPECT_EQ(findings[0].expected, imageToSend_[700]);
    EXPECT_EQ(findings[0].got, damaged[700]);
}

TEST_F(SimulatedInstrumentTest, HangUpMakesTheHostsWritesFail) {
    InstrumentConfig settings = config();
    // Hangs up at image 1, offset 500. The duration has no part in a hang-up and stays 0.
    settings.lineFaults = {{LineFault::Kind::HangUp, 1, 500, 0ms}};
    SimulatedInstrument instrument(settings);
    ASSERT_TRUE(instrument.start()) << instrument.error();
    HostLine host;
    ASSERT_TRUE(host.open(instrument.linkPath(), protocol::kLoaderBaudRate));
    send(host, instrument, {protocol::kHandshake});
    ASSERT_TRUE(host.readByte(kAnswerWait).has_value());
    send(host, instrument, loader_);
    // The slow form has no speed commands: the image's head follows the loader directly, at the
    // speed the line was opened with.
    send(host, instrument, {imageToSend_[0], imageToSend_[1]});
    ASSERT_EQ(host.readByte(kAnswerWait), protocol::kEraseAcknowledge);

    // The first block holds offset 500: the instrument takes it and hangs up.
    ASSERT_EQ(host.write({imageToSend_.data() + 2, kBlock}).count, kBlock);
    // A write that succeeded shows only that the line took the bytes. The next write can be
    // expected to fail only once the instrument reports that it has hung up.
    ASSERT_TRUE(instrument.waitUntil([](const InstrumentStatus& s) { return s.hungUp; }, kWait));
    const HostWrite next = host.write({imageToSend_.data() + 2 + kBlock, 100});

    EXPECT_EQ(next.count, 0u);
    EXPECT_EQ(next.error, EIO);
    EXPECT_EQ(instrument.status().lastEnd, LoadEnd::HangUp);
    EXPECT_EQ(instrument.status().loadsFinished, 1);
}

TEST_F(SimulatedInstrumentTest, StallBlocksTheHostsWritesForItsDuration) {
    InstrumentConfig settings = config();
    // Stalls for 400 ms at loader offset 10.
    settings.lineFaults = {{LineFault::Kind::Stall, 0, 10, 400ms}};
    SimulatedInstrument instrument(settings);
    ASSERT_TRUE(instrument.start()) << instrument.error();
    HostLine host;
    ASSERT_TRUE(host.open(instrument.linkPath(), protocol::kLoaderBaudRate));
    send(host, instrument, {protocol::kHandshake});
    ASSERT_TRUE(host.readByte(kAnswerWait).has_value());

    ASSERT_EQ(host.write({loader_.data(), 100}).count, 100u);
    // The handshake and offsets 0 to 10 make 12 bytes: the byte at the stall's offset is still
    // taken. Waiting for it makes sure the stall has begun before the next write.
    ASSERT_TRUE(instrument.waitForBytesReceived(1 + 11, kWait));
    // The 100 ms limit is shorter than the stall, so this write has to time out. None of its bytes
    // went in, which lets the next write start at offset 100 again without sending anything twice.
    const HostWrite blocked = host.write({loader_.data() + 100, 100}, 100ms);

    EXPECT_EQ(blocked.count, 0u);
    EXPECT_EQ(blocked.error, ETIMEDOUT);
    // Once the stall is over, the rest goes through.
    const HostWrite after = host.write({loader_.data() + 100, loader_.size() - 100}, kWait);
    EXPECT_EQ(after.count, loader_.size() - 100);
    EXPECT_TRUE(instrument.waitForBytesReceived(1 + loader_.size(), kWait));
    EXPECT_TRUE(instrument.findings().empty());
}

TEST_F(SimulatedInstrumentTest, StallForEverNeverTakesAnotherByte) {
    InstrumentConfig settings = config();
    settings.lineFaults = {{LineFault::Kind::Stall, 0, 10, LineFault::kForever}};
    SimulatedInstrument instrument(settings);
    ASSERT_TRUE(instrument.start()) << instrument.error();
    HostLine host;
    ASSERT_TRUE(host.open(instrument.linkPath(), protocol::kLoaderBaudRate));
    send(host, instrument, {protocol::kHandshake});
    ASSERT_TRUE(host.readByte(kAnswerWait).has_value());

    ASSERT_EQ(host.write({loader_.data(), 100}).count, 100u);
    ASSERT_TRUE(instrument.waitForBytesReceived(1 + 11, kWait));
    // Waits far longer than the 400 ms stall of the previous test, and the instrument must still
    // hold just its 12 bytes afterwards.
    const HostWrite blocked = host.write({loader_.data() + 100, 100}, 1500ms);

    EXPECT_EQ(blocked.count, 0u);
    EXPECT_EQ(blocked.error, ETIMEDOUT);
    EXPECT_EQ(instrument.receivedBytes().size(), 1u + 11);
    const auto lineLog = instrument.lineLog();
    auto stall = std::find_if(lineLog.begin(), lineLog.end(),
                              [](const auto& entry) { return entry.role == Role::Stall; });
    ASSERT_NE(stall, lineLog.end());
    EXPECT_EQ(Describe(*stall), "stall for ever at image 0 offset 10");
}

TEST_F(SimulatedInstrumentTest, PacedInstrumentTakesBytesAtTheLineRate) {
    InstrumentConfig settings = config();
    settings.pacing = 10;  // 19200 baud ten times over: 19,200 bytes a second
    SimulatedInstrument instrument(settings);
    ASSERT_TRUE(instrument.start()) << instrument.error();
    HostLine host;
    ASSERT_TRUE(host.open(instrument.linkPath(), protocol::kLoaderBaudRate));
    send(host, instrument, {protocol::kHandshake});
    ASSERT_TRUE(host.readByte(kAnswerWait).has_value());

    send(host, instrument, loader_);

    const auto lineLog = instrument.lineLog();
    auto first = std::find_if(lineLog.begin(), lineLog.end(),
                              [](const auto& e) { return e.role == Role::LoaderByte; });
    ASSERT_NE(first, lineLog.end());
    // The loader draws no answer and send() waited for all of it, so the last entry is the
    // loader's final byte.
    const auto span = lineLog.back().time - first->time;
    // 2499 byte times of 1/19200 s after the first: 130 ms.
    EXPECT_GE(span, 120ms);
    // Without the factor of ten the loader would take about 1.3 s (2499 bytes at 1920 a second),
    // so this bound also shows that the factor is applied.
    EXPECT_LT(span, 1000ms);
    EXPECT_TRUE(instrument.findings().empty());
}

TEST_F(SimulatedInstrumentTest, RefusesAFirmwareImageTooShortForItsHead) {
    InstrumentConfig settings;
    settings.portDirectory = dir_;
    // Two bytes on disk leave one to send, which is less than the two-byte head. The config is
    // filled in by hand because config() would write the good image.
    settings.fileSet = {writeFile("LOADER.AXF", loader_), writeFile("TINY.AXF", {0x7F, 0x45})};
    SimulatedInstrument instrument(settings);

    EXPECT_FALSE(instrument.start());
    EXPECT_NE(instrument.error().find("TINY.AXF"), std::string::npos);
    // A refused start must leave no link behind, not even a dangling one.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir_ / "com1")));
}

}  // namespace
}  // namespace vantrel::sim
