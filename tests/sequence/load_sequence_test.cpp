// Whole loads through the worker, against the simulated instrument on a real pty, where the
// tty itself is the point: every byte value through a line an earlier program left in a state
// of its own, the line hung up or stalled, a stop while the line is busy. The calendar clock
// runs fast, so the protocol's pauses and limits keep their order but pass in a fraction of
// the time.
#include "sequence/load_sequence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <span>
#include <thread>

#include "job/load_job.h"
#include "link/load_observer.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "load/load.h"
#include "platform/serial_device.h"
#include "simulated_instrument.h"
#include "support/expected_line.h"
#include "support/firmware_sets.h"
#include "support/instrument_start.h"
#include "support/load_bench.h"
#include "support/pty_port.h"
#include "support/scaled_clock.h"
#include "support/working_directory.h"

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kClockFactor = 20;

struct Outcome {
    LoadPhase phase;
    LoadResult result;
    std::string currentFile;
    std::int32_t fileTotal;
};

class LoadSequence : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VANTREL_PORT_DIR", (work.path() / "ports").c_str(), 1);
        subject.resetJob(256);
    }
    void TearDown() override {
        subject.resetJob(0);
        if (instrument) instrument->stop();
    }

    // Writes image files (`/` between directory and name) and returns their bytes.
    Bytes image(const std::string& path, std::size_t size) {
        return work.write(path, size, static_cast<std::uint8_t>(++seed_));
    }

    // Starts the instrument as COM1, expecting these files in this order.
    void startInstrument(const std::vector<std::string>& files, sim::InstrumentConfig config = {}) {
        test::StartInstrument(instrument, std::move(config), work.path() / "ports", 1, work.path(),
                              files);
    }

    // The BB set of revision 03 as the instrument expects it. Its RF image is larger than the
    // tty and the instrument's queue hold, so the program is still writing it while the
    // instrument takes its first bytes.
    void startBasebandInstrument(sim::InstrumentConfig config) {
        image("Revision03/NV_PROG_03.AXF", 1200);
        image("Revision03/INIT.AXF", 3000);
        image("Revision03/RF.AXF", 400'000);
        image("Revision03/TALLIS.AXF", 2000);
        startInstrument({"Revision03/NV_PROG_03.AXF", "Revision03/INIT.AXF", "Revision03/RF.AXF",
                         "Revision03/TALLIS.AXF"},
                        std::move(config));
    }

    // Runs one load with the argument slots and revision the window would write.
    Outcome load(std::vector<std::string> slots, const std::string& revision = "") {
        WriteJob(subject.job(), &LoadJob::phase, LoadPhase::Connecting);
        SetRevision(subject.job(), revision);
        WriteJob(subject.job(), &LoadJob::argumentCount, static_cast<std::int32_t>(slots.size()));
        for (std::size_t slot = 1; slot < slots.size(); ++slot) {
            SetArgumentSlot(subject.job(), static_cast<int>(slot), slots[slot]);
        }
        subject.startWorker(LoadWorkerMain);
        subject.waitForWorkerEnd();
        return {ReadJob(subject.job(), &LoadJob::phase), ReadJob(subject.job(), &LoadJob::result),
                ReadJob(subject.job(), &LoadJob::currentFile),
                ReadJob(subject.job(), &LoadJob::fileTotal)};
    }

    // The bytes a whole load of this loader and these firmware images puts on the line.
    static Bytes Line(const Bytes& loader, std::vector<Bytes> images, bool fast) {
        images.insert(images.begin(), loader);
        return test::ExpectedLine(images, fast);
    }

    // What the instrument has received once the bytes the test expects have come through
    // the pty (the worker may end before the instrument has read its last byte).
    Bytes received(std::size_t expectedCount) {
        instrument->waitForBytesReceived(expectedCount, std::chrono::seconds(5));
        return instrument->receivedBytes();
    }

    void expectLine(const Bytes& line) { EXPECT_EQ(received(line.size()), line); }

    void expectCleanLoad() {
        EXPECT_TRUE(instrument->findings().empty()) << sim::Describe(instrument->findings().front());
        EXPECT_EQ(instrument->status().lastEnd, sim::LoadEnd::Closed);
    }

    test::WorkingDirectory work;
    test::ScaledClock clock{kClockFactor};
    Load subject{platform::NewSystemSerialDevice(std::cerr), clock, std::cerr};
    std::unique_ptr<sim::SimulatedInstrument> instrument;

private:
    int seed_ = 0;
};

struct FaultCase {
    const char* name;
    sim::InstrumentConfig config;
    LoadPhase phase;
    LoadResult result;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class LoadFault : public LoadSequence, public ::testing::WithParamInterface<FaultCase> {};

// A baseband fast load in which the instrument misbehaves as the case says. The second image
// is larger than the tty can buffer, so the program is still writing it when a hang-up comes.
TEST_P(LoadFault, EndsWithTheResultAndPhaseOfTheFault) {
    startBasebandInstrument(GetParam().config);

    auto outcome = load({"", "Q", "0", "BB"});

    EXPECT_EQ(outcome.phase, GetParam().phase);
    EXPECT_EQ(outcome.result, GetParam().result);
}

// The instrument leaves out one reply, or answers it with the wrong byte.
sim::InstrumentConfig WithReplyFault(sim::ReplyStep step, int image, std::optional<std::uint8_t> wrongByte) {
    sim::ReplyFault fault;
    fault.step = step;
    fault.image = image;
    fault.silent = !wrongByte;
    fault.replyByte = wrongByte;
    sim::InstrumentConfig config;
    config.replyFaults.push_back(fault);
    return config;
}

// The instrument hangs up when the byte at `offset` of image `image` arrives.
sim::InstrumentConfig WithHangUp(int image, std::int32_t offset) {
    sim::LineFault fault;
    fault.kind = sim::LineFault::Kind::HangUp;
    fault.image = image;
    fault.offset = offset;
    sim::InstrumentConfig config;
    config.lineFaults.push_back(fault);
    return config;
}

// The instrument stops taking bytes for ever when the byte at `offset` of image `image` arrives.
sim::InstrumentConfig WithStallForEver(int image, std::int32_t offset) {
    sim::LineFault fault;
    fault.kind = sim::LineFault::Kind::Stall;
    fault.image = image;
    fault.offset = offset;
    fault.duration = sim::LineFault::kForever;
    sim::InstrumentConfig config;
    config.lineFaults.push_back(fault);
    return config;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LoadFault,
    ::testing::Values(
        FaultCase{"HangUpInTheMiddleOfAnImage", WithHangUp(2, 1500), LoadPhase::Writing,
                  LoadResult::Aborted},
        // Every block went into the tty before the instrument took its last byte and hung up:
        // only the checksum query finds the line gone, and no word is no completed load.
        FaultCase{"HangUpAtTheLastByteOfTheLastImage", WithHangUp(3, 1998), LoadPhase::Writing,
                  LoadResult::Aborted},
        // The line stops taking bytes without hanging up: the image ends once its block has
        // made no progress for ten seconds.
        FaultCase{"LineStopsTakingBytesInTheMiddleOfAnImage", WithStallForEver(2, 100'000),
                  LoadPhase::Writing, LoadResult::TimedOut}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop request to a running load: it ends at the step it has reached, where without the
// request it would have gone on (or timed out), as one aborted while writing.
struct StopCase {
    const char* name;
    sim::InstrumentConfig config;
    std::size_t stopAfterBytes;  // received by the instrument
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class LoadStopRequest : public LoadSequence, public ::testing::WithParamInterface<StopCase> {};

TEST_P(LoadStopRequest, EndsTheLoadAsAbortedAtItsNextStep) {
    startBasebandInstrument(GetParam().config);
    std::thread stopper([this] {
        instrument->waitForBytesReceived(GetParam().stopAfterBytes, std::chrono::seconds(20));
        subject.requestStop("SIGINT");
    });

    auto outcome = load({"", "Q", "0", "BB"});
    stopper.join();

    EXPECT_EQ(outcome.phase, LoadPhase::Writing);
    EXPECT_EQ(outcome.result, LoadResult::Aborted);
    EXPECT_NE(instrument->status().lastEnd, sim::LoadEnd::Closed) << "no closing byte";
}

sim::InstrumentConfig Paced() {
    sim::InstrumentConfig config;
    config.pacing = 1;
    return config;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LoadStopRequest,
    ::testing::Values(
        StopCase{"WhileWaitingForTheHandshake",
                 WithReplyFault(sim::ReplyStep::Handshake, 0, std::nullopt), 1},
        // Handshake, loader, speed change, the first image and the head of the second.
        StopCase{"WhileWaitingForTheEraseAcknowledgement",
                 WithReplyFault(sim::ReplyStep::EraseAcknowledge, 2, std::nullopt),
                 1 + 1200 + 2 + 2999 + 2},
        // At the line's own rate, 57600 baud.
        StopCase{"WhileWritingAnImage", Paced(), 1 + 1200 + 2 + 2999 + 5000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecimalToInt, ReadsAsAtoiWouldWithoutOverflowing) {
    const std::pair<const char*, int> cases[] = {
        {"0", 0},         {"12", 12},   {" \t\n7", 7},    {"+3", 3},     {"-1", -1},
        {"7abc", 7},      {"0x10", 0},  {"", 0},          {"abc", 0},    {"- 5", 0},
        {"2147483647", INT_MAX},        {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},       {"-99999999999999999999", INT_MIN}};
    for (auto [text, value] : cases) EXPECT_EQ(DecimalToInt(text), value) << '"' << text << '"';
}

// A line that an earlier program left in a state of its own: the port's settings at open leave
// nothing of it that changes a byte or a read, in either direction.
struct PriorLineState {
    const char* name;
    std::function<void(termios&)> leave;
};

void PrintTo(const PriorLineState& state, std::ostream* out) { *out << state.name; }

class PriorLineStateTest : public LoadSequence, public ::testing::WithParamInterface<PriorLineState> {
protected:
    void leaveLine(const std::filesystem::path& tty) {
        int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios settings{};
        ASSERT_EQ(::tcgetattr(fd, &settings), 0);
        GetParam().leave(settings);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
        ::close(fd);
    }
    // An image that holds every byte value, each one several times.
    Bytes everyByteImage(const std::string& path, std::size_t size) {
        Bytes bytes(size);
        const unsigned step = 2 * static_cast<unsigned>(++images_) + 1;
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * step + images_);
        std::filesystem::create_directories((work.path() / path).parent_path());
        std::ofstream(work.path() / path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

private:
    int images_ = 0;
};

TEST_P(PriorLineStateTest, EveryByteValuePassesAndAWholeLoadIsExact) {
    Bytes all(256);
    for (int value = 0; value < 256; ++value) all[value] = static_cast<std::uint8_t>(value);
    {
        // Both directions on a bare pty: what the instrument sends arrives as it was sent.
        test::PtyPort pty{1};
        leaveLine(pty.slavePath());
        auto device = platform::NewSystemSerialDevice(std::cerr);
        test::LoadOnDevice bare(*device, clock);
        ASSERT_EQ(OpenPort(bare.load, 0), 0);
        EXPECT_EQ(WriteBlock(bare.load, 0, all), 0);
        EXPECT_EQ(pty.readAvailable(), all);
        ASSERT_EQ(::write(pty.master(), all.data(), all.size()), 256);
        Bytes read;
        std::uint8_t byte = 0;
        while (read.size() < all.size() && ReadByte(bare.load, 0, byte)) read.push_back(byte);
        EXPECT_EQ(read, all);
        ClosePort(bare.load, 0);
    }
    ::setenv("VANTREL_PORT_DIR", (work.path() / "ports").c_str(), 1);

    auto loader = everyByteImage(test::kAllk6mRevision02.front(), 1500);
    std::vector<Bytes> images;
    for (const auto& path : std::span(test::kAllk6mRevision02).subspan(1)) {
        images.push_back(everyByteImage(path, 1024 + images.size() * 100));
    }
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    config.checksumWord = 0x1311;  // XOFF and XON in the reply
    startInstrument(test::kAllk6mRevision02, config);
    leaveLine(work.path() / "ports" / "com1");

    auto outcome = load({"", "Q", "0", "ALLK6M"});

    EXPECT_EQ(outcome.result, LoadResult::NoError);
    EXPECT_EQ(outcome.phase, LoadPhase::Completed);
    expectLine(Line(loader, images, true));
    expectCleanLoad();
}

INSTANTIATE_TEST_SUITE_P(
    States, PriorLineStateTest,
    ::testing::Values(
        PriorLineState{"ReadOfFourBytes", [](termios& t) { t.c_cc[VMIN] = 4; t.c_cc[VTIME] = 0; }},
        PriorLineState{"CanonicalWithEcho",
                       [](termios& t) { t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN; }},
        PriorLineState{"CrNlTranslationBothWays",
                       [](termios& t) {
                           t.c_iflag |= ICRNL | INLCR;
                           t.c_oflag |= OPOST | OCRNL;
                       }},
        PriorLineState{"IgnoredCr", [](termios& t) { t.c_iflag |= IGNCR; }},
        PriorLineState{"SoftwareFlowControl", [](termios& t) { t.c_iflag |= IXON | IXOFF | IXANY; }},
        PriorLineState{"StrippedToSevenBits", [](termios& t) { t.c_iflag |= ISTRIP; }},
        PriorLineState{"OutputProcessingNlToCrNl", [](termios& t) { t.c_oflag |= OPOST | ONLCR; }},
        // A pty holds 8 data bits without parity whatever it is told; parity marking still
        // doubles every 0xFF that comes in.
        PriorLineState{"SevenBitsWithParity",
                       [](termios& t) {
                           t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD;
                           t.c_iflag |= INPCK | PARMRK;
                       }},
        PriorLineState{"HardwareFlowControl", [](termios& t) { t.c_cflag |= CRTSCTS | CSTOPB; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel
