// Whole loads through the worker, against the simulated instrument on a real pty. The
// calendar clock runs fast, so the protocol's pauses and limits keep their order but pass
// in a fraction of the time.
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
#include <thread>

#include "job/load_job.h"
#include "link/load_observer.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "load/load.h"
#include "platform/serial_device.h"
#include "simulated_instrument.h"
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
    void startInstrument(std::vector<std::string> files, sim::InstrumentConfig config = {}) {
        config.portDirectory = work.path() / "ports";
        config.comNumber = 1;
        for (const auto& file : files) config.fileSet.push_back(work.path() / file);
        instrument = std::make_unique<sim::SimulatedInstrument>(config);
        ASSERT_TRUE(instrument->start()) << instrument->error();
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

    // The bytes a whole load puts on the line: the handshake, the loader, the firmware images
    // without their last byte (between the speed changes in the fast form), the checksum
    // requests and the closing byte.
    static Bytes Line(const Bytes& loader, const std::vector<Bytes>& images, bool fast) {
        Bytes line = {0x00};
        line.insert(line.end(), loader.begin(), loader.end());
        if (!images.empty() && fast) line.insert(line.end(), {0x08, 0x39});
        for (const auto& image : images) line.insert(line.end(), image.begin(), image.end() - 1);
        if (!images.empty() && fast) line.insert(line.end(), {0x08, 0x13});
        line.insert(line.end(), {0x09, 0x07, 0x01, 0x01, 0x01});
        return line;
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

const std::vector<std::string> kAllk6mRevision02 = {"MORVNK6M.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                                                    "INIT.AXF", "RF_A1B2.AXF", "KDX00001.AXF"};

TEST_F(LoadSequence, FastFullSetAfterRevision02RaisesTheSpeedForTheFirmware) {
    auto loader = image("Revision02/NV_PROG.AXF", 2500);
    std::vector<Bytes> images;
    std::vector<std::string> files = {"Revision02/NV_PROG.AXF"};
    for (const auto& name : kAllk6mRevision02) {
        images.push_back(image("Revision02/" + name, 1200 + images.size() * 300));
        files.push_back("Revision02/" + name);
    }
    // Decoys that must not be taken: the plain RF image and a working-directory loader.
    image("Revision02/RF.AXF", 10);
    image("NV_PROG.AXF", 10);
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    startInstrument(files, config);

    auto outcome = load({"", "Q", "0", "ALLK6M"});

    EXPECT_EQ(outcome.phase, LoadPhase::Completed);
    EXPECT_EQ(outcome.result, LoadResult::NoError);
    EXPECT_EQ(outcome.fileTotal, 7);
    expectLine(Line(loader, images, true));
    expectCleanLoad();  // every firmware byte came at 57600 baud, everything else at 19200
}

// What a load reports to the observer bound on its thread: every byte on the line, in and out,
// the rate changes and the outcome, as the instrument saw them.
class LineWatcher final : public LoadObserver {
public:
    void lineBytes(LineDirection direction, std::span<const std::uint8_t> bytes) override {
        (direction == LineDirection::Out ? out : in).insert(direction == LineDirection::Out ? out.end() : in.end(),
                                                            bytes.begin(), bytes.end());
    }
    void rateChanged(std::uint32_t baudRate) override { rates.push_back(baudRate); }
    void loadEnded(LoadPhase phase, LoadResult result, std::string_view) override { ends.push_back({phase, result}); }

    Bytes out;
    Bytes in;
    std::vector<std::uint32_t> rates;
    std::vector<std::pair<LoadPhase, LoadResult>> ends;
};

TEST_F(LoadSequence, TheObserverSeesEveryByteOnTheLineAndTheOutcome) {
    auto loader = image("Revision03/NV_PROG_03.AXF", 1300);
    std::vector<Bytes> images = {image("Revision03/INIT.AXF", 2100), image("Revision03/RF.AXF", 900),
                                 image("Revision03/TALLIS.AXF", 1000)};
    startInstrument({"Revision03/NV_PROG_03.AXF", "Revision03/INIT.AXF", "Revision03/RF.AXF",
                     "Revision03/TALLIS.AXF"});
    LineWatcher seen;
    subject.watch(seen);

    WriteJob(subject.job(), &LoadJob::phase, LoadPhase::Connecting);
    WriteJob(subject.job(), &LoadJob::argumentCount, 4);
    SetArgumentSlot(subject.job(), 1, "Q");
    SetArgumentSlot(subject.job(), 2, "0");
    SetArgumentSlot(subject.job(), 3, "BB");
    subject.startWorker(LoadWorkerMain);
    subject.waitForWorkerEnd();

    ASSERT_EQ(ReadJob(subject.job(), &LoadJob::phase), LoadPhase::Completed);
    const Bytes line = Line(loader, images, true);
    EXPECT_EQ(received(line.size()), line);
    EXPECT_EQ(seen.out, line);
    EXPECT_EQ(seen.in, instrument->sentBytes());
    EXPECT_EQ(seen.rates, (std::vector<std::uint32_t>{19200, 57600, 19200}));
    EXPECT_EQ(seen.ends, (std::vector<std::pair<LoadPhase, LoadResult>>{{LoadPhase::Completed, LoadResult::NoError}}));
    expectCleanLoad();
}

TEST_F(LoadSequence, FastFullSetAfterRevision03TakesTheRevision03Files) {
    auto loader = image("Revision03/NV_PROG_03.AXF", 1800);
    std::vector<std::string> names = {"MRVNK6M3.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                                      "INIT.AXF",     "RF_0003.AXF",  "KDX12345.AXF"};
    std::vector<Bytes> images;
    std::vector<std::string> files = {"Revision03/NV_PROG_03.AXF"};
    for (const auto& name : names) {
        images.push_back(image("Revision03/" + name, 900));
        files.push_back("Revision03/" + name);
    }
    startInstrument(files);  // answers as hardware revision 03

    auto outcome = load({"", "q3", "0", "allk6m"});

    EXPECT_EQ(outcome.phase, LoadPhase::Completed);
    expectLine(Line(loader, images, true));
    expectCleanLoad();
}

TEST_F(LoadSequence, PlainFormSendsEverythingAt19200FromTheWorkingDirectory) {
    auto loader = image("NV_PROG.AXF", 1000);
    std::vector<std::string> names = {"MORVENK4.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                                      "INIT.AXF",     "RF.AXF",       "TALLIS.AXF"};
    std::vector<Bytes> images;
    std::vector<std::string> files = {"NV_PROG.AXF"};
    for (const auto& name : names) {
        images.push_back(image(name, 700));
        files.push_back(name);
    }
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    startInstrument(files, config);

    // Three slots make the plain form even when the first begins with Q: port "Q2" reads 0.
    auto outcome = load({"", "Q2", "ALLK4"});

    EXPECT_EQ(outcome.phase, LoadPhase::Completed);
    expectLine(Line(loader, images, false));
    expectCleanLoad();
}

TEST_F(LoadSequence, BlankSendsTheLoaderAloneAndCompletesByRevision) {
    auto loader = image("Revision02/NV_PROG.AXF", 1500);
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    startInstrument({"Revision02/NV_PROG.AXF"}, config);

    auto inferred = load({"", "Q", "0", "BLANK"});
    EXPECT_EQ(inferred.phase, LoadPhase::CompletedLoaderOnly);
    EXPECT_EQ(inferred.result, LoadResult::NoError);
    EXPECT_EQ(inferred.fileTotal, 1);
    expectLine(Line(loader, {}, true));
    expectCleanLoad();

    subject.resetJob(0);
    auto supplied = load({"", "Q2", "0", "BLANK"}, "Revision02");
    EXPECT_EQ(supplied.phase, LoadPhase::Completed);
    EXPECT_EQ(supplied.result, LoadResult::NoError);
}

TEST_F(LoadSequence, MaintenanceStateWithoutARevisionIsRefusedAfterTheHandshake) {
    image("Revision02/STAGEONE.AXF", 100);
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyMaintenance;
    startInstrument({"Revision02/STAGEONE.AXF"}, config);

    auto outcome = load({"", "Q", "0", "BLANK"});

    EXPECT_EQ(outcome.phase, LoadPhase::Connecting);
    EXPECT_EQ(outcome.result, LoadResult::MaintenanceState);
    EXPECT_EQ(instrument->receivedBytes(), Bytes{0x00});
}

TEST_F(LoadSequence, MaintenanceStateWithRevision03GetsTheStageOneLoader) {
    auto loader = image("Revision03/STAGEONE_03.AXF", 1300);
    image("Revision03/NV_PROG_03.AXF", 10);
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyMaintenanceAlternate;
    startInstrument({"Revision03/STAGEONE_03.AXF"}, config);

    auto outcome = load({"", "Q3", "0", "BLANK"}, "Revision03");

    EXPECT_EQ(outcome.phase, LoadPhase::Completed);
    expectLine(Line(loader, {}, true));
    expectCleanLoad();
}

TEST_F(LoadSequence, MissingImageEndsTheLoadBeforeAnythingIsSent) {
    image("NV_PROG.AXF", 100);
    for (const char* name : {"MORVENK4.AXF", "SIGPROC1.AXF", "GATEARR.AXF", "INIT.AXF", "RF.AXF"}) {
        image(name, 100);
    }
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    startInstrument({}, config);

    auto outcome = load({"", "Q", "0", "ALLK4"});

    EXPECT_EQ(outcome.phase, LoadPhase::Connecting);
    EXPECT_EQ(outcome.result, LoadResult::FileMissing);
    EXPECT_EQ(outcome.currentFile, "") << "the missing name is not recorded before sending";
    EXPECT_EQ(instrument->receivedBytes(), Bytes{0x00});
}

TEST_F(LoadSequence, MissingLoaderIsFoundWhenItIsOpenedAndReportedAfterThePause) {
    image("XYZ.AXF", 100);
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    startInstrument({}, config);
    auto start = clock.calendarSeconds();

    auto outcome = load({"", "Q", "0", "xyz"});

    EXPECT_EQ(outcome.phase, LoadPhase::Connecting);
    EXPECT_EQ(outcome.result, LoadResult::FileMissing);
    EXPECT_EQ(outcome.currentFile, "NV_PROG.AXF");
    EXPECT_EQ(instrument->receivedBytes(), Bytes{0x00});
    EXPECT_GE(clock.calendarSeconds() - start, 1) << "the pause after the loader image";
}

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

sim::InstrumentConfig WithChecksum(std::uint16_t word) {
    sim::InstrumentConfig config;
    config.checksumWord = word;
    return config;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LoadFault,
    ::testing::Values(
        FaultCase{"SilentHandshake",
                  WithReplyFault(sim::ReplyStep::Handshake, 0, std::nullopt),
                  LoadPhase::Connecting, LoadResult::TimedOut},
        FaultCase{"UnknownHandshakeReply",
                  WithReplyFault(sim::ReplyStep::Handshake, 0, 0x42),
                  LoadPhase::Connecting, LoadResult::Failed},
        FaultCase{"NoEraseAcknowledgement",
                  WithReplyFault(sim::ReplyStep::EraseAcknowledge, 2, std::nullopt),
                  LoadPhase::Erasing, LoadResult::TimedOut},
        FaultCase{"WrongEraseAcknowledgement",
                  WithReplyFault(sim::ReplyStep::EraseAcknowledge, 1, 0xC5),
                  LoadPhase::Erasing, LoadResult::Failed},
        FaultCase{"ChecksumFailed", WithChecksum(0xFFFF), LoadPhase::Writing, LoadResult::ChecksumFailed},
        FaultCase{"SilentChecksum",
                  WithReplyFault(sim::ReplyStep::ChecksumHigh, 0, std::nullopt),
                  LoadPhase::Completed, LoadResult::NoError},
        FaultCase{"HangUpInTheMiddleOfAnImage",
                  WithHangUp(2, 1500),
                  LoadPhase::Writing, LoadResult::Aborted},
        // Every block went into the tty before the instrument took its last byte and hung up:
        // only the checksum query finds the line gone, and no word is no completed load.
        FaultCase{"HangUpAtTheLastByteOfTheLastImage",
                  WithHangUp(3, 1998),
                  LoadPhase::Writing, LoadResult::Aborted},
        // The line stops taking bytes without hanging up: the image ends once its block has
        // made no progress for ten seconds.
        FaultCase{"LineStopsTakingBytesInTheMiddleOfAnImage",
                  WithStallForEver(2, 100'000),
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

TEST_F(LoadSequence, EraseTimeOutInTheFastFormLeavesTheLineAt57600) {
    image("Revision03/NV_PROG_03.AXF", 1200);
    image("Revision03/INIT.AXF", 3000);
    image("Revision03/RF.AXF", 4000);
    image("Revision03/TALLIS.AXF", 2000);
    startInstrument({"Revision03/NV_PROG_03.AXF", "Revision03/INIT.AXF", "Revision03/RF.AXF",
                     "Revision03/TALLIS.AXF"},
                    WithReplyFault(sim::ReplyStep::EraseAcknowledge, 1, std::nullopt));

    auto outcome = load({"", "Q", "0", "BB"});

    ASSERT_EQ(outcome.result, LoadResult::TimedOut);
    // Nothing after the first erase head: no speed change back, no checksum query.
    auto line = received(1 + 1200 + 2 + 2);
    ASSERT_EQ(line.size(), 1u + 1200 + 2 + 2);
    EXPECT_EQ(Bytes(line.end() - 4, line.end() - 2), (Bytes{0x08, 0x39}));
    EXPECT_EQ(instrument->transcript().back().baud, 57600u);
}

TEST_F(LoadSequence, ChecksumFailureStillSendsTheClosingByte) {
    image("Revision03/NV_PROG_03.AXF", 500);
    startInstrument({"Revision03/NV_PROG_03.AXF"}, WithChecksum(0xFFFF));

    auto outcome = load({"", "Q", "0", "BLANK"});

    EXPECT_EQ(outcome.result, LoadResult::ChecksumFailed);
    auto line = received(1 + 500 + 5);
    EXPECT_EQ(Bytes(line.end() - 5, line.end()), (Bytes{0x09, 0x07, 0x01, 0x01, 0x01}));
}

TEST_F(LoadSequence, NoPortAbortsWithoutTouchingTheInstrument) {
    image("Revision03/NV_PROG_03.AXF", 500);
    startInstrument({"Revision03/NV_PROG_03.AXF"});

    auto outcome = load({"", "Q", "-1", "BLANK"});

    EXPECT_EQ(outcome.phase, LoadPhase::Connecting);
    EXPECT_EQ(outcome.result, LoadResult::Aborted);
    EXPECT_TRUE(instrument->receivedBytes().empty());
}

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

    auto loader = everyByteImage("Revision02/NV_PROG.AXF", 1500);
    std::vector<Bytes> images;
    std::vector<std::string> files = {"Revision02/NV_PROG.AXF"};
    for (const auto& name : kAllk6mRevision02) {
        images.push_back(everyByteImage("Revision02/" + name, 1024 + images.size() * 100));
        files.push_back("Revision02/" + name);
    }
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    config.checksumWord = 0x1311;  // XOFF and XON in the reply
    startInstrument(files, config);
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
