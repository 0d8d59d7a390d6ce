// The real vantrel-bootloader against the simulated instrument on a pty, headless: the command
// line in; the bytes on the line, the printed messages and the exit status out. The tests' build
// of the program has a calendar clock 20 times fast, so the 60-second limits pass in 3 s; the
// tty's own 1-second time-outs stay real. The installed program runs where its real clock matters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "link/protocol.h"
#include "platform/sha256.h"
#include "bootloader_bench.h"
#include "program_run.h"
#include "simulated_instrument.h"
#include "support/expected_line.h"
#include "support/firmware_sets.h"
#include "support/instrument_start.h"
#include "support/temporary_directory.h"
#include "support/working_directory.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

using test::EraseReply;
using test::Handshake;
using test::kAllk6mRevision02;
using test::kCannotInitialise;
using test::kCaption;
using test::kFailureStatus;
using test::kRunLimit;
using test::Revision02;

// The tests' build of the program, on its fast clock.
class BootloaderRun : public test::BootloaderBench {
protected:
    BootloaderRun() : BootloaderBench({VANTREL_BOOTLOADER_PATH}) {}
};

// Whole loads that complete: the exit status is 0 and every byte on the line is the load's.
struct CompletedCase {
    const char* name;
    std::vector<std::string> arguments;
    bool fast;
    bool completedBox;  // "Bootload Completed" is shown (Completed), or not (CompletedLoaderOnly)
};

void PrintTo(const CompletedCase& c, std::ostream* out) { *out << c.name; }

class CompletedLoad : public BootloaderRun, public ::testing::WithParamInterface<CompletedCase> {};

TEST_P(CompletedLoad, EndsWithStatusZeroAfterSendingTheWholeSet) {
    const auto& param = GetParam();
    std::vector<std::string> files;
    std::vector<Bytes> images;
    if (param.arguments.back() == "BLANK") {
        files = {"Revision02/NV_PROG.AXF"};
    } else if (param.fast) {
        files = kAllk6mRevision02;
    } else {
        files = {"NV_PROG.AXF", "MORVENK4.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                 "INIT.AXF",    "RF.AXF",       "TALLIS.AXF"};
    }
    for (const auto& file : files) images.push_back(image(file, 1200 + 300 * images.size()));
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    startInstrument(files, config);

    auto outcome = run(param.arguments);

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    auto line = test::ExpectedLine(images, param.fast && images.size() > 1);
    EXPECT_EQ(received(line.size()), line);
    EXPECT_TRUE(instrument->findings().empty()) << sim::Describe(instrument->findings().front());
    const std::string completed =
        Box("Bootload Completed\n\nAll files successfully sent to test-set");
    EXPECT_EQ(outcome.output.find(completed) != std::string::npos, param.completedBox)
        << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CompletedLoad,
    ::testing::Values(
        CompletedCase{"FastFormWithRevision", {"Q2", "1", "ALLK6M"}, true, true},
        // Q alone: the revision the handshake reports picks Revision02.
        CompletedCase{"FastFormLowerCaseWithoutRevision", {"q", "1", "allk6m"}, true, true},
        // A sign before the port number is allowed; arguments after the model are ignored.
        CompletedCase{"PlainFormAt19200", {"+1", "ALLK4", "ignored"}, false, true},
        CompletedCase{"LoaderOnlyEndsAtOnceWithoutABox", {"Q", "1", "BLANK"}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Command lines that start no load: nothing reaches the line and the status is 255.
struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedCommandLine : public BootloaderRun,
                           public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCommandLine, StartsNoLoadAndEndsWith255) {
    allk6mRevision02();
    startInstrument(kAllk6mRevision02);

    auto outcome = run(GetParam().arguments);

    EXPECT_EQ(outcome.status, kFailureStatus);
    EXPECT_NE(outcome.output.find(Box(GetParam().message)), std::string::npos) << outcome.output;
    EXPECT_TRUE(instrument->receivedBytes().empty());
}

const std::string kParametersIncorrect = "Parameters are incorrect.";
const std::string kInputValueError = "Input Value Error\nPlease check the input value.";

INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedCommandLine,
    ::testing::Values(
        RefusedCase{"FastFormWithoutModel", {"Q2", "1"}, kParametersIncorrect},
        RefusedCase{"LowerCaseFastFormWithoutModel", {"q", "7"}, kParametersIncorrect},
        RefusedCase{"PlainFormWithoutModel", {"7"}, kParametersIncorrect},
        RefusedCase{"PortZero", {"Q2", "0", "ALLK6M"}, kInputValueError},
        RefusedCase{"PortAbove256", {"257", "ALLK4"}, kInputValueError},
        RefusedCase{"PortByName", {"Q2", "COM1", "ALLK6M"}, kInputValueError},
        RefusedCase{
            "PortLongerThan15Characters", {"Q2", "0000000000000001", "ALLK6M"}, kInputValueError}),
    [](const auto& info) { return std::string(info.param.name); });

// Loads that fail: the message of the fault, printed whole, then the end of the headless run
// (the window would wait at Ready for an operator) with status 255.
struct FaultCase {
    const char* name;
    std::vector<std::string> arguments;
    sim::InstrumentConfig config;
    std::string message;
    std::vector<std::string> missingFiles;  // removed before the run
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FailedLoad : public BootloaderRun, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FailedLoad, ReportsTheFaultAndEndsWith255) {
    const auto& param = GetParam();
    allk6mRevision02();
    // The first firmware image is large, so a hang-up finds the program still writing it.
    image("Revision02/MORVNK6M.AXF", 200'000);
    startInstrument(kAllk6mRevision02, param.config);
    for (const auto& file : param.missingFiles) fs::remove(work() / file);

    auto outcome = run(param.arguments);

    EXPECT_EQ(outcome.status, kFailureStatus);
    EXPECT_NE(outcome.output.find(Box(param.message)), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("Bootload Completed"), std::string::npos);
}

sim::InstrumentConfig Checksum(std::uint16_t word) {
    auto config = Revision02();
    config.checksumWord = word;
    return config;
}

sim::InstrumentConfig HangUpInFirstFirmwareImage() {
    sim::LineFault fault;
    fault.kind = sim::LineFault::Kind::HangUp;
    fault.image = 1;
    fault.offset = 5000;
    auto config = Revision02();
    config.lineFaults.push_back(fault);
    return config;
}

const std::vector<std::string> kQ2 = {"Q2", "1", "ALLK6M"};

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedLoad,
    ::testing::Values(
        FaultCase{"PortMissing",
                  {"Q2", "256", "ALLK6M"},
                  Revision02(),
                  std::string("COM Port Error - ABORTED (COM port open error)") + kCannotInitialise,
                  {}},
        FaultCase{"SilentHandshake",
                  kQ2,
                  Handshake(std::nullopt),
                  std::string("COM Port Error - TIMED OUT") + kCannotInitialise,
                  {}},
        FaultCase{"UnknownHandshakeReply",
                  kQ2,
                  Handshake(0x42),
                  std::string("COM Port Error - FAILED") + kCannotInitialise,
                  {}},
        FaultCase{"MaintenanceStateWithoutRevision",
                  {"Q", "1", "ALLK6M"},
                  Handshake(protocol::kReplyMaintenance),
                  std::string("Vantrel state is the maintenance mode.") + kCannotInitialise,
                  {}},
        FaultCase{"FileMissingBeforeSending",
                  kQ2,
                  Revision02(),
                  std::string("Bootload File Error\nPlease check the file or directory.") +
                      kCannotInitialise,
                  {"Revision02/GATEARR.AXF"}},
        FaultCase{
            "EraseTimedOut", kQ2, EraseReply(std::nullopt), "Bootload Erase Error - TIMED OUT", {}},
        FaultCase{"WrongEraseAcknowledgement",
                  kQ2,
                  EraseReply(0xC5),
                  "Bootload Erase Error - FAILED",
                  {}},
        FaultCase{"ChecksumFailed", kQ2, Checksum(0xFFFF), "Bootload Error - CHECKSUM FAILED", {}},
        FaultCase{"HangUpWhileWriting",
                  kQ2,
                  HangUpInFirstFirmwareImage(),
                  "Bootload Error - ABORTED",
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootloaderRun, PortHeldByAnotherProgramIsReportedAsAnOpenError) {
    allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());
    int holder = ::open(instrument->slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    auto outcome = run(kQ2);
    ::close(holder);

    EXPECT_EQ(outcome.status, kFailureStatus);
    EXPECT_NE(
        outcome.output.find(
            Box(std::string("COM Port Error - ABORTED (COM port open error)") + kCannotInitialise)),
        std::string::npos)
        << outcome.output;
    EXPECT_TRUE(instrument->receivedBytes().empty());
}

// A firmware image that disappears after the set was checked is named when its turn comes.
TEST_F(BootloaderRun, FileMissingWhileWritingNamesTheFile) {
    allk6mRevision02();
    image("Revision02/NV_PROG.AXF", 4000);  // paced at the line rate: about 2 s to send
    auto config = Revision02();
    config.pacing = 1;
    startInstrument(kAllk6mRevision02, config);

    auto program = start(kQ2);
    ASSERT_TRUE(instrument->waitForBytesReceived(100, 10s));
    fs::remove(work() / "Revision02/KDX00001.AXF");
    int status = program->finish(kRunLimit);

    EXPECT_EQ(status, kFailureStatus);
    EXPECT_NE(
        program->output().find(Box("KDX00001.AXF file does not exist in specified directory")),
        std::string::npos)
        << program->output();
}

// A firmware image copied over while it goes out: the instrument gets the image as the load
// took it, the load completes, and its record has that image's size and SHA-256. The image is
// larger than what the line, the instrument's queue and any read-ahead hold, so the new file
// would reach the line if it were read from while the image goes out.
TEST_F(BootloaderRun, AnImageCopiedOverDuringItsLoadGoesOutAsItWasTaken) {
    auto images = allk6mRevision02();
    images[1] = image(kAllk6mRevision02[1], 300'000);
    const auto update = work().parent_path() / "update.AXF";
    std::ofstream(update, std::ios::binary) << std::string(400'000, 'U');
    auto config = Revision02();
    config.pacing = 30;  // some 1.7 s for the image at 57600 baud
    startInstrument(kAllk6mRevision02, config);

    auto program = start(kQ2);
    // The handshake, the loader, the speed change and the first 1000 bytes of the image.
    ASSERT_TRUE(instrument->waitForBytesReceived(1 + images[0].size() + 2 + 1000, 10s))
        << program->output();
    fs::copy_file(update, work() / kAllk6mRevision02[1], fs::copy_options::overwrite_existing);
    int status = program->finish(kRunLimit);

    EXPECT_EQ(status, 0) << program->output();
    EXPECT_NE(program->output().find(
                  Box("Bootload Completed\n\nAll files successfully sent to test-set")),
              std::string::npos)
        << program->output();
    auto line = test::ExpectedLine(images, true);
    EXPECT_EQ(received(line.size()), line);
    EXPECT_TRUE(instrument->findings().empty()) << sim::Describe(instrument->findings().front());
    platform::Sha256 taken;
    taken.update(images[1]);
    std::ifstream records(state() / "vantrel-bootloader" / "loads.jsonl");
    std::string record;
    std::getline(records, record);
    EXPECT_NE(
        record.find(R"("size":300000,"bytes_sent":299999,"sha256":")" + taken.hexDigest() + "\""),
        std::string::npos)
        << record;
}

TEST_F(BootloaderRun, WithoutArgumentsHeadlessPrintsHowToCallItAndEndsWith255) {
    startInstrument({});

    auto outcome = run({});

    EXPECT_EQ(outcome.status, kFailureStatus);
    EXPECT_EQ(outcome.output.rfind("Usage: vantrel-bootloader", 0), 0u) << outcome.output;
    EXPECT_EQ(outcome.output.find(kCaption), std::string::npos);
    EXPECT_TRUE(instrument->receivedBytes().empty());
}

// A lock that cannot be had ends the program at once with 255 and one line that says what,
// where and how to mend it.
TEST_F(BootloaderRun, ALockThatCannotBeOpenedEndsAtOnceWith255AndOneLine) {
    allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());
    fs::create_directory(runtime() / "Vantrel Bootloader.lock");

    auto outcome = run(kQ2);

    EXPECT_EQ(outcome.status, kFailureStatus);
    const std::string line = "vantrel-bootloader: cannot open the single-instance lock " +
                             (runtime() / "Vantrel Bootloader.lock").string() +
                             ": Is a directory; remove it";
    EXPECT_EQ(outcome.output.rfind(line, 0), 0u) << outcome.output;
    EXPECT_EQ(outcome.output.find('\n'), outcome.output.size() - 1)
        << "one line: " << outcome.output;
    EXPECT_TRUE(instrument->receivedBytes().empty());
}

// A runtime directory that another user owns (the suite runs as root: it is given to nobody) is
// passed over for the private state directory, with one line that says so; the load runs.
TEST_F(BootloaderRun, ARuntimeDirectoryOfAnotherUserIsPassedOverWithOneLine) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory to another user";
    auto images = allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());
    ASSERT_EQ(::chown(runtime().c_str(), 65534, 65534), 0);

    auto outcome = run(kQ2);

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    const std::string line = "vantrel-bootloader: XDG_RUNTIME_DIR " + runtime().string() +
                             " is no private directory of this user (owned by user 65534); " +
                             "the lock is kept in " + (state() / "vantrel-bootloader").string() +
                             " instead";
    EXPECT_EQ(outcome.output.rfind(line, 0), 0u) << outcome.output;
    EXPECT_EQ(outcome.output.find("vantrel-bootloader:", 1), std::string::npos) << outcome.output;
    EXPECT_TRUE(fs::exists(state() / "vantrel-bootloader" / "Vantrel Bootloader.lock"));
    EXPECT_FALSE(fs::exists(runtime() / "Vantrel Bootloader.lock"));
}

// A second copy started while the first loads: it opens no window, reads no argument, says in
// one line that another copy runs, asks the first to come forward and ends with 255; the first
// loads on and ends with 0.
struct SecondCopyCase {
    const char* name;
    std::vector<std::string> firstArguments;
    bool broughtForward;  // the first copy's title is exactly "Vantrel Bootloader"
};

void PrintTo(const SecondCopyCase& c, std::ostream* out) { *out << c.name; }

class SecondCopy : public BootloaderRun, public ::testing::WithParamInterface<SecondCopyCase> {};

TEST_P(SecondCopy, EndsWith255AndAsksTheFirstToComeForward) {
    auto images = allk6mRevision02();
    images.front() = image("Revision02/NV_PROG.AXF", 4000);  // paced: about 2 s to send
    auto config = Revision02();
    config.pacing = 1;
    startInstrument(kAllk6mRevision02, config);
    const std::string request = "Another copy asked to bring \"Vantrel Bootloader\" forward";

    auto first = start(GetParam().firstArguments);
    ASSERT_TRUE(instrument->waitForBytesReceived(100, 10s));
    auto second = run({"Q2", "1", "ALLK6M"});

    EXPECT_EQ(second.status, kFailureStatus);
    EXPECT_EQ(
        second.output,
        "vantrel-bootloader: another copy is already running; this one ends without a load\n");
    EXPECT_EQ(first->waitForOutput(request, 2s), GetParam().broughtForward) << first->output();
    EXPECT_EQ(first->finish(kRunLimit), 0) << first->output();
    // One load on the line, the first copy's: the second never started one.
    auto line = test::ExpectedLine(images, true);
    EXPECT_EQ(received(line.size()), line);
    EXPECT_EQ(instrument->status().loadsFinished, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, SecondCopy,
    ::testing::Values(SecondCopyCase{"PlainTitleComesForward", {"Q", "1", "ALLK6M"}, true},
                      SecondCopyCase{"TitleWithRevisionIsNotFound", {"Q2", "1", "ALLK6M"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The fault matrix: each step that the instrument answers, with each fault it can show, and
// the line faults in the images. Every run ends with its message and status within the
// protocol's limit (20 times fast here) plus the tty's read time-out, and leaves the port free.
struct MatrixCase {
    const char* name;
    sim::InstrumentConfig config;
    int status;
    std::string message;
};

void PrintTo(const MatrixCase& c, std::ostream* out) { *out << c.name; }

class FaultMatrix : public BootloaderRun, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(FaultMatrix, EndsInTimeWithItsMessageAndLeavesThePortFree) {
    const auto& param = GetParam();
    allk6mRevision02();
    // A loader and a first image larger than the tty buffers: a hang-up finds the program
    // still writing them.
    image("Revision02/NV_PROG.AXF", 60'000);
    image("Revision02/MORVNK6M.AXF", 200'000);
    startInstrument(kAllk6mRevision02, param.config);
    const auto started = std::chrono::steady_clock::now();

    auto outcome = run({"Q2", "1", "ALLK6M"});

    // The longest wait of a load is the 60 s erase or checksum limit: 3 s at 20 times, plus
    // up to two one-second reads past it, plus the load's own pauses.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 12s);
    EXPECT_EQ(outcome.status, param.status) << outcome.output;
    EXPECT_NE(outcome.output.find(Box(param.message)), std::string::npos) << outcome.output;
    if (instrument->status().hungUp) return;  // the line itself is gone
    int port = ::open((ports() / "com1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(port, 0);
    EXPECT_EQ(::flock(port, LOCK_EX | LOCK_NB), 0) << "another program can take the port at once";
    ::close(port);
}

sim::InstrumentConfig Reply(sim::ReplyStep step, int image, bool silent,
                            std::optional<std::uint8_t> wrongByte,
                            std::optional<std::chrono::milliseconds> delay,
                            std::vector<std::uint8_t> garbage = {}) {
    sim::ReplyFault fault;
    fault.step = step;
    fault.image = image;
    fault.silent = silent;
    fault.replyByte = wrongByte;
    fault.delay = delay;
    fault.garbageBefore = std::move(garbage);
    auto config = Revision02();
    config.replyFaults.push_back(fault);
    return config;
}

sim::InstrumentConfig Line(sim::LineFault::Kind kind, int image, std::int32_t offset,
                           std::chrono::milliseconds duration = {}) {
    sim::LineFault fault;
    fault.kind = kind;
    fault.image = image;
    fault.offset = offset;
    fault.duration = duration;
    auto config = Revision02();
    config.lineFaults.push_back(fault);
    return config;
}

const std::string kCompleted = "Bootload Completed\n\nAll files successfully sent to test-set";
using Step = sim::ReplyStep;
using Kind = sim::LineFault::Kind;
constexpr auto kNone = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    EveryStep, FaultMatrix,
    ::testing::Values(
        // The handshake: limit 10 s, half a second here.
        MatrixCase{"HandshakeSilent", Reply(Step::Handshake, 0, true, kNone, kNone), kFailureStatus,
                   std::string("COM Port Error - TIMED OUT") + kCannotInitialise},
        MatrixCase{"HandshakeWrongByte", Reply(Step::Handshake, 0, false, 0x5A, kNone),
                   kFailureStatus, std::string("COM Port Error - FAILED") + kCannotInitialise},
        MatrixCase{"HandshakeSlowWithinItsLimit", Reply(Step::Handshake, 0, false, kNone, 200ms), 0,
                   kCompleted},
        MatrixCase{"HandshakeSlowBeyondItsLimit", Reply(Step::Handshake, 0, false, kNone, 3000ms),
                   kFailureStatus, std::string("COM Port Error - TIMED OUT") + kCannotInitialise},
        MatrixCase{"HandshakeAfterGarbage", Reply(Step::Handshake, 0, false, kNone, kNone, {0x77}),
                   kFailureStatus, std::string("COM Port Error - FAILED") + kCannotInitialise},
        // The erase acknowledgement: limit 60 s, three seconds here.
        MatrixCase{"EraseSilentFirstImage", Reply(Step::EraseAcknowledge, 1, true, kNone, kNone),
                   kFailureStatus, "Bootload Erase Error - TIMED OUT"},
        MatrixCase{"EraseWrongByteLastImage", Reply(Step::EraseAcknowledge, 6, false, 0xC5, kNone),
                   kFailureStatus, "Bootload Erase Error - FAILED"},
        MatrixCase{"EraseSlowWithinItsLimit",
                   Reply(Step::EraseAcknowledge, 3, false, kNone, 1000ms), 0, kCompleted},
        MatrixCase{"EraseSlowBeyondItsLimit",
                   Reply(Step::EraseAcknowledge, 3, false, kNone, 7000ms), kFailureStatus,
                   "Bootload Erase Error - TIMED OUT"},
        MatrixCase{"EraseAfterGarbage",
                   Reply(Step::EraseAcknowledge, 2, false, kNone, kNone, {0x12}), kFailureStatus,
                   "Bootload Erase Error - FAILED"},
        // The checksum word: only 0xFFFF fails; silence gives the value assembled so far.
        MatrixCase{"ChecksumHighSilent", Reply(Step::ChecksumHigh, 0, true, kNone, kNone), 0,
                   kCompleted},
        MatrixCase{"ChecksumLowSilent", Reply(Step::ChecksumLow, 0, true, kNone, kNone), 0,
                   kCompleted},
        MatrixCase{"ChecksumSlowBeyondItsLimit", Reply(Step::ChecksumHigh, 0, false, kNone, 7000ms),
                   0, kCompleted},
        MatrixCase{"ChecksumAfterGarbage",
                   Reply(Step::ChecksumHigh, 0, false, kNone, kNone, {0x55}), 0, kCompleted},
        // The line: a stall holds the program's writes, which go on afterwards; a hang-up ends
        // the load wherever it comes. The stall stays well inside the 10 s a write may wait,
        // which pass in 0.5 s on this clock.
        MatrixCase{"StallInAnImage", Line(Kind::Stall, 2, 300, 250ms), 0, kCompleted},
        MatrixCase{"HangUpInTheLoader", Line(Kind::HangUp, 0, 300), kFailureStatus,
                   "Bootload Error - ABORTED"},
        MatrixCase{"HangUpInTheLastImage", Line(Kind::HangUp, 6, 100), kFailureStatus,
                   "Bootload Error - ABORTED"}),
    [](const auto& info) { return std::string(info.param.name); });

// Loads that cannot end by themselves, and loads told to end. Where the point is a bound of the
// program's own in real seconds (the 10 s a write may wait, a second from a signal to the end
// of a load), the installed program runs on the real clock; elsewhere the tests' build runs
// on its fast clock.
class EndOfALoad : public BootloaderRun {
protected:
    void SetUp() override {
        BootloaderRun::SetUp();
        allk6mRevision02();
        // The first firmware image is large: the load is in its middle when the fault comes.
        image("Revision02/MORVNK6M.AXF", 200'000);
    }

    // The installed program: its pauses and limits take their real time.
    std::unique_ptr<test::ProgramRun> startOnRealClock(
        const std::map<std::string, std::string>& env) {
        return std::make_unique<test::ProgramRun>(VANTREL_INSTALLED_BOOTLOADER_PATH, kQ2,
                                                  work().string(), env);
    }
    // The tests' build: its pauses and limits pass 20 times fast; the tty's time-outs stay real.
    std::unique_ptr<test::ProgramRun> startOnFastClock(
        const std::map<std::string, std::string>& env) {
        return std::make_unique<test::ProgramRun>(VANTREL_BOOTLOADER_PATH, kQ2, work().string(),
                                                  env);
    }
    std::map<std::string, std::string> onQtOffscreen() const {
        auto env = environment();
        env.erase("VANTREL_HEADLESS");
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["DISPLAY"] = ":7919";  // never opened on the offscreen platform
        return env;
    }

    // Another program can take the port at once.
    void expectPortFree() {
        int port = ::open((ports() / "com1").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(port, 0);
        EXPECT_EQ(::flock(port, LOCK_EX | LOCK_NB), 0)
            << "another program can take the port at once";
        ::close(port);
    }

    // The handshake, the loader, the speed change, then `offset` + 1 bytes of the first image.
    static std::size_t IntoTheFirstImage(std::size_t offset) { return 1 + 1500 + 2 + offset + 1; }
};

// An instrument that stops reading without hanging up: the load ends as timed out ten real
// seconds after the last byte it took, not never.
TEST_F(EndOfALoad, AnInstrumentThatStopsReadingEndsTheLoadAsTimedOut) {
    auto config = Revision02();
    sim::LineFault stall;
    stall.kind = sim::LineFault::Kind::Stall;
    stall.image = 1;
    stall.offset = 100'000;
    stall.duration = sim::LineFault::kForever;
    config.lineFaults.push_back(stall);
    startInstrument(kAllk6mRevision02, config);

    auto program = startOnRealClock(environment());
    ASSERT_TRUE(instrument->waitForBytesReceived(IntoTheFirstImage(100'000), 30s))
        << program->output();
    const auto stalled = std::chrono::steady_clock::now();
    int status = program->finish(kRunLimit);

    EXPECT_LT(std::chrono::steady_clock::now() - stalled, 15s);
    EXPECT_EQ(status, kFailureStatus);
    EXPECT_NE(program->output().find(Box("Bootload Error - TIMED OUT")), std::string::npos)
        << program->output();
    EXPECT_EQ(instrument->receivedBytes().size(), IntoTheFirstImage(100'000));
    expectPortFree();
}

// A signal in each place a load waits (the handshake's answer, the erase acknowledgement, the
// line while an image goes out), headless and to the window: the load ends as aborted, whatever
// it was doing, its box is printed, its record says what stopped it, and the process ends with
// 255. The program promises a second from the signal to the load's end; the bound here leaves
// room for a loaded machine. The headless cases hold that bound on the real clock; the other
// signals and the window, whose waits are the tty's own real time-outs, run on the fast clock.
enum class Waiting { Handshake, EraseAcknowledge, Writing };

struct SignalCase {
    const char* name;
    int signal;
    bool window;
    Waiting waiting;
    const char* signalName;
    bool realClock;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalledLoad : public EndOfALoad, public ::testing::WithParamInterface<SignalCase> {
protected:
    // The instrument, and how many bytes it has taken once the load waits where the case says.
    std::size_t startWaitingInstrument() {
        switch (GetParam().waiting) {
            case Waiting::Handshake:
                startInstrument(kAllk6mRevision02, Handshake(std::nullopt));
                return 1;
            case Waiting::EraseAcknowledge: {
                sim::ReplyFault silent;
                silent.step = sim::ReplyStep::EraseAcknowledge;
                silent.image = 1;
                silent.silent = true;
                auto config = Revision02();
                config.replyFaults.push_back(silent);
                startInstrument(kAllk6mRevision02, config);
                return IntoTheFirstImage(1);  // the erase head of the first firmware image
            }
            case Waiting::Writing: {
                auto config = Revision02();
                config.pacing =
                    1;  // the line's own rate: some 35 s for the first image at 57600 baud
                startInstrument(kAllk6mRevision02, config);
                return IntoTheFirstImage(5000);
            }
        }
        return 0;
    }

    // The handshake's 10 s would pass in half a second on the fast clock: only on the real
    // clock is the program still waiting when the signal comes. The erase wait's 60 s last 3 s
    // on the fast clock, time enough.
    std::unique_ptr<test::ProgramRun> startProgram() {
        auto env = GetParam().window ? onQtOffscreen() : environment();
        return GetParam().realClock ? startOnRealClock(env) : startOnFastClock(env);
    }

    std::string lastRecord() const {
        std::ifstream records(state() / "vantrel-bootloader" / "loads.jsonl");
        std::string last;
        for (std::string line; std::getline(records, line);) last = line;
        return last;
    }
};

TEST_P(SignalledLoad, EndsAsAbortedWithinASecondAndLeavesThePortFree) {
    const std::size_t waitingAt = startWaitingInstrument();

    auto program = startProgram();
    ASSERT_TRUE(instrument->waitForBytesReceived(waitingAt, 30s)) << program->output();
    // Inside the wait: the load has read the line at least once before the signal.
    std::this_thread::sleep_for(1s);
    program->signal(GetParam().signal);
    const auto signalled = std::chrono::steady_clock::now();
    int status = program->finish(kRunLimit);

    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
    EXPECT_EQ(status, kFailureStatus);
    EXPECT_NE(program->output().find(Box("Bootload Error - ABORTED")), std::string::npos)
        << program->output();
    EXPECT_EQ(program->output().find("Bootload Completed"), std::string::npos);
    if (GetParam().waiting != Waiting::Writing) {
        EXPECT_EQ(instrument->receivedBytes().size(), waitingAt)
            << "nothing is sent after the signal";
    }
    const std::string record = lastRecord();
    EXPECT_NE(record.find(R"("outcome":"Bootload Error - ABORTED")"), std::string::npos) << record;
    EXPECT_NE(record.find(std::string(R"("interrupted":")") + GetParam().signalName + "\""),
              std::string::npos)
        << record;
    expectPortFree();
}

// The window after a failed load waits behind its box for an operator; a signal answers the box
// and the window ends as on Exit.
TEST_F(EndOfALoad, ASignalToAWindowWaitingBehindItsBoxEndsIt) {
    startInstrument(kAllk6mRevision02, Handshake(0x42));

    auto program = startOnRealClock(onQtOffscreen());
    ASSERT_TRUE(instrument->waitForBytesReceived(1, 30s)) << program->output();
    // The next poll, within 200 ms, opens "COM Port Error - FAILED".
    std::this_thread::sleep_for(1s);
    program->signal(SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    int status = program->finish(kRunLimit);

    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
    EXPECT_EQ(status, kFailureStatus) << program->output();
    expectPortFree();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalledLoad,
    ::testing::Values(SignalCase{"SigtermHeadlessWriting", SIGTERM, false, Waiting::Writing,
                                 "SIGTERM", true},
                      SignalCase{"SighupHeadlessWritingOnTheFastClock", SIGHUP, false,
                                 Waiting::Writing, "SIGHUP", false},
                      SignalCase{"SigintToTheWindowWritingOnTheFastClock", SIGINT, true,
                                 Waiting::Writing, "SIGINT", false},
                      SignalCase{"SigintHeadlessInTheHandshake", SIGINT, false, Waiting::Handshake,
                                 "SIGINT", true},
                      SignalCase{"SigintHeadlessInTheEraseWait", SIGINT, false,
                                 Waiting::EraseAcknowledge, "SIGINT", true},
                      SignalCase{"SigintToTheWindowInTheEraseWaitOnTheFastClock", SIGINT, true,
                                 Waiting::EraseAcknowledge, "SIGINT", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Bad files and bad arguments: a clear message, an exit status, no crash, and nothing sent
// that should not be.
struct BadInputCase {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(const fs::path& work)> spoil;  // done to the ALLK6M set before the run
    std::string message;
    bool loaderSent;  // whether the load got as far as sending the loader image
};

void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.name; }

class BadInput : public BootloaderRun, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInput, IsReportedClearlyAndSendsNothingItShouldNot) {
    const auto& param = GetParam();
    auto images = allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());
    param.spoil(work());

    auto outcome = run(param.arguments);

    EXPECT_EQ(outcome.status, kFailureStatus) << outcome.output;
    EXPECT_NE(outcome.output.find(Box(param.message)), std::string::npos) << outcome.output;
    auto line = instrument->receivedBytes();
    if (!param.loaderSent) {
        EXPECT_LE(line.size(), 1u) << "nothing but the handshake";
        return;
    }
    // Nothing of INIT.AXF, the image that was spoilt, went out: only its predecessors.
    std::size_t before = 1 + images[0].size() + 2;
    for (int image = 1; image <= 3; ++image) before += images[image].size() - 1;
    EXPECT_LE(received(before).size(), before);
}

void ReplaceInit(const fs::path& work, std::size_t size) {
    fs::resize_file(work / "Revision02/INIT.AXF", size);
}

const std::string kFileError =
    std::string("Bootload File Error\nPlease check the file or directory.") + kCannotInitialise;

INSTANTIATE_TEST_SUITE_P(
    FilesAndArguments, BadInput,
    ::testing::Values(BadInputCase{"EmptyImage", kQ2, [](const fs::path& w) { ReplaceInit(w, 0); },
                                   "Bootload Error - FAILED", true},
                      BadInputCase{"ImageOfOneByte", kQ2,
                                   [](const fs::path& w) { ReplaceInit(w, 1); },
                                   "Bootload Error - FAILED", true},
                      BadInputCase{"ImageOfTwoBytes", kQ2,
                                   [](const fs::path& w) { ReplaceInit(w, 2); },
                                   "Bootload Error - FAILED", true},
                      BadInputCase{"DirectoryInPlaceOfAnImage", kQ2,
                                   [](const fs::path& w) {
                                       fs::remove(w / "Revision02/INIT.AXF");
                                       fs::create_directory(w / "Revision02/INIT.AXF");
                                   },
                                   "INIT.AXF file does not exist in specified directory", true},
                      BadInputCase{"RevisionDirectoryIsAFile", kQ2,
                                   [](const fs::path& w) {
                                       fs::remove_all(w / "Revision02");
                                       std::ofstream(w / "Revision02") << "not a directory";
                                   },
                                   kFileError, false},
                      BadInputCase{"KeywordWhoseImageNameDoesNotFit",
                                   {"Q2", "1", std::string(76, 'K')},
                                   [](const fs::path&) {},
                                   kFileError,
                                   false},
                      BadInputCase{"KeywordWithAControlCharacter",
                                   {"Q2", "1", "ALL\x01K6M"},
                                   [](const fs::path&) {},
                                   kFileError,
                                   false},
                      BadInputCase{"KeywordWithNonAsciiBytes",
                                   {"Q2", "1", "ALLK6M\xC3\xA4"},
                                   [](const fs::path&) {},
                                   kFileError,
                                   false},
                      BadInputCase{"KeywordBeyondTheLimit",
                                   {"Q2", "1", std::string(80, 'K')},
                                   [](const fs::path&) {},
                                   "Parameters are incorrect.",
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// The model keyword names the image of a single-image set: wherever that name is shown, its
// control characters show as '?', so that it can neither retitle nor clear the terminal.
TEST_F(BootloaderRun, ControlCharactersOfTheKeywordShowAsQuestionMarks) {
    const std::string keyword = "\x1b]0;OWNED\x07\x1b[2J\r";
    image("Revision02/NV_PROG.AXF", 1500);
    image(keyword + ".AXF", 1700);
    startInstrument({"Revision02/NV_PROG.AXF", keyword + ".AXF"}, Revision02());

    auto outcome = run({"Q2", "1", keyword});

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("?]0;OWNED??[2J?.AXF"), std::string::npos) << outcome.output;
    const auto control = std::find_if(outcome.output.begin(), outcome.output.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) && c != '\n';
    });
    EXPECT_EQ(control, outcome.output.end())
        << "control character " << int(*control) << " at " << (control - outcome.output.begin());
}

// Wherever the program is started and whatever becomes of its output, a load runs to its end
// and the exit status is the load's.
TEST_F(BootloaderRun, ALoadGoesOnWhenTheReaderOfItsOutputHasGone) {
    auto images = allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());

    test::ProgramRun program(VANTREL_BOOTLOADER_PATH, kQ2, work().string(), environment(),
                             test::ProgramRun::ErrorOutput::ReaderGone);

    EXPECT_EQ(program.finish(kRunLimit), 0) << "not ended by SIGPIPE";
    auto line = test::ExpectedLine(images, true);
    EXPECT_EQ(received(line.size()), line);
    EXPECT_TRUE(instrument->findings().empty()) << sim::Describe(instrument->findings().front());
}

// A display that cannot be opened: the load runs exactly as without a display, with one line
// that says so. An empty DISPLAY or WAYLAND_DISPLAY counts as unset.
struct DisplayCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string unopened;  // what the line names; empty: no line
};

void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

class WithoutAUsableDisplay : public BootloaderRun,
                              public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(WithoutAUsableDisplay, CompletesTheLoadHeadless) {
    const auto& param = GetParam();
    auto images = allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());
    auto env = environment();
    env.erase("VANTREL_HEADLESS");
    for (const auto& [name, value] : param.environment) env[name] = value;

    test::ProgramRun program(VANTREL_BOOTLOADER_PATH, kQ2, work().string(), env);

    EXPECT_EQ(program.finish(kRunLimit), 0) << program.output();
    auto line = test::ExpectedLine(images, true);
    EXPECT_EQ(received(line.size()), line);
    auto output = program.output();
    EXPECT_NE(output.find(Box(kCompleted)), std::string::npos) << output;
    const std::string notice = "vantrel-bootloader: cannot open the display (" + param.unopened +
                               "); running without a window\n";
    if (param.unopened.empty()) {
        EXPECT_EQ(output.find("display"), std::string::npos) << output;
    } else {
        EXPECT_EQ(output.rfind(notice, 0), 0u) << output;
        EXPECT_EQ(output.find("display", notice.size()), std::string::npos) << output;
    }
}

// No X server listens on display 7919, and no Wayland compositor on a socket of that name.
INSTANTIATE_TEST_SUITE_P(
    Environments, WithoutAUsableDisplay,
    ::testing::Values(
        DisplayCase{"X11DisplayThatDoesNotExist", {{"DISPLAY", ":7919"}}, "DISPLAY=:7919"},
        DisplayCase{"WaylandDisplayThatDoesNotExist",
                    {{"WAYLAND_DISPLAY", "wayland-7919"}},
                    "WAYLAND_DISPLAY=wayland-7919"},
        DisplayCase{"NeitherExists",
                    {{"DISPLAY", ":7919"}, {"WAYLAND_DISPLAY", "wayland-7919"}},
                    "DISPLAY=:7919, WAYLAND_DISPLAY=wayland-7919"},
        DisplayCase{"EmptyNamesCountAsUnset", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// On Qt's offscreen platform the arguments stay the program's, as given: Qt is handed none of
// them, so none of its own options is taken out or acted on. DISPLAY names a display that does
// not exist, which a "-platform xcb" taken by Qt would try to open.
class OnQtOffscreen : public BootloaderRun {
protected:
    std::unique_ptr<test::ProgramRun> startOnQt(const std::vector<std::string>& arguments) {
        auto env = environment();
        env.erase("VANTREL_HEADLESS");
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["DISPLAY"] = ":7919";
        return std::make_unique<test::ProgramRun>(VANTREL_BOOTLOADER_PATH, arguments,
                                                  work().string(), env);
    }
};

TEST_F(OnQtOffscreen, AnOptionOfQtInThePortsPlaceIsAnInvalidPort) {
    startInstrument({}, Revision02(), 3);

    // Taken by Qt, "-reverse" would leave "3 ALLK4": a load on COM3 at once.
    auto program = startOnQt({"-reverse", "3", "ALLK4"});

    EXPECT_FALSE(instrument->waitForBytesReceived(1, 3s));
    // The window waits behind its "Input Value Error" box for an operator.
    EXPECT_TRUE(program->running()) << program->output();
}

TEST_F(OnQtOffscreen, ALoadCompletesWithOptionsOfQtAfterTheModel) {
    std::vector<Bytes> images = {image("Revision02/NV_PROG.AXF", 1500)};
    startInstrument({"Revision02/NV_PROG.AXF"}, Revision02());

    auto program = startOnQt({"Q", "1", "BLANK", "-platform", "xcb", "-reverse"});

    EXPECT_EQ(program->finish(kRunLimit), 0) << program->output();
    auto line = test::ExpectedLine(images, false);
    EXPECT_EQ(received(line.size()), line);
}

// The installed program takes its time from the real clock whatever its environment holds (a
// clock scale was once read from it). After each speed code the line stays quiet for two pauses
// of 2 calendar seconds, each at least one real second, while the instrument changes its speed.
TEST_F(BootloaderRun, TheInstalledProgramKeepsTheRealClockWhateverItsEnvironmentHolds) {
    auto images = allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());
    auto env = environment();
    env["VANTREL_CLOCK_SCALE"] = "1000";

    test::ProgramRun program(VANTREL_INSTALLED_BOOTLOADER_PATH, kQ2, work().string(), env);

    EXPECT_EQ(program.finish(kRunLimit), 0) << program.output();
    auto line = test::ExpectedLine(images, true);
    EXPECT_EQ(received(line.size()), line);
    EXPECT_TRUE(instrument->findings().empty()) << sim::Describe(instrument->findings().front());
    auto lineLog = instrument->lineLog();
    int speedCodes = 0;
    for (auto entry = lineLog.begin(); entry != lineLog.end(); ++entry) {
        if (entry->role != sim::Role::SpeedCode) continue;
        ++speedCodes;
        auto next = std::find_if(entry + 1, lineLog.end(), [](const auto& later) {
            return later.direction == sim::Direction::Received;
        });
        ASSERT_NE(next, lineLog.end());
        EXPECT_GE(next->time - entry->time, 2s) << "the pause after speed code " << speedCodes;
    }
    EXPECT_EQ(speedCodes, 2);
}

// Every load leaves a line in the state directory's loads.jsonl; a failed one its transcript
// too, and --history shows them.
TEST_F(BootloaderRun, EachLoadLeavesItsRecordAndAFailedOneItsTranscript) {
    allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());
    ASSERT_EQ(run({"Q2", "1", "ALLK6M"}).status, 0);
    instrument->stop();
    startInstrument(kAllk6mRevision02, EraseReply(0xC5));
    ASSERT_EQ(run({"Q2", "1", "ALLK6M"}).status, kFailureStatus);

    std::ifstream records(state() / "vantrel-bootloader" / "loads.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(records, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    auto has = [](const std::string& line, const std::string& text) {
        return line.find(text) != std::string::npos;
    };
    EXPECT_TRUE(has(
        lines[0],
        R"("outcome":"Bootload Completed\n\nAll files successfully sent to test-set","exit_status":0)"))
        << lines[0];
    EXPECT_TRUE(has(lines[0], R"("transcript":null)")) << lines[0];
    EXPECT_TRUE(has(lines[1], R"("outcome":"Bootload Erase Error - FAILED","exit_status":255)"))
        << lines[1];
    const auto transcripts = state() / "vantrel-bootloader" / "transcripts";
    ASSERT_EQ(std::distance(fs::directory_iterator(transcripts), fs::directory_iterator()), 1);
    const auto transcript = fs::directory_iterator(transcripts)->path();
    EXPECT_TRUE(has(lines[1], "\"transcript\":\"" + transcript.string() + "\"")) << lines[1];
    std::ifstream transcriptFile(transcript);
    std::string last;
    for (std::string line; std::getline(transcriptFile, line);) last = line;
    EXPECT_TRUE(has(last, "outcome: Bootload Erase Error - FAILED (exit status 255)")) << last;

    auto history = run({"--history"});
    EXPECT_EQ(history.status, 0);
    std::istringstream table(history.output);
    std::vector<std::string> rows;
    for (std::string row; std::getline(table, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u) << history.output;
    EXPECT_TRUE(rows[0].starts_with("TIME")) << rows[0];
    EXPECT_TRUE(has(rows[1], "COM1") && has(rows[1], "ALLK6M") && has(rows[1], "Revision02") &&
                has(rows[1], "Bootload Completed"))
        << rows[1];
    EXPECT_TRUE(has(rows[2], "Bootload Erase Error - FAILED")) << rows[2];

    auto lastOne = run({"--history", "1"});
    EXPECT_EQ(lastOne.status, 0);
    EXPECT_EQ(std::count(lastOne.output.begin(), lastOne.output.end(), '\n'), 2) << lastOne.output;
    EXPECT_TRUE(has(lastOne.output, "Bootload Erase Error - FAILED") &&
                !has(lastOne.output, "Bootload Completed"))
        << lastOne.output;
    for (const char* count : {"0", "x", "-3"}) {
        auto refused = run({"--history", count});
        EXPECT_EQ(refused.status, kFailureStatus) << count;
        EXPECT_TRUE(has(refused.output, "--history takes one number of loads")) << refused.output;
    }
}

TEST_F(BootloaderRun, AStateDirectoryThatCannotBeWrittenChangesNothingButOneLine) {
    auto images = allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());
    // A file where the state directory would be: not even root can create it.
    fs::remove_all(state());
    std::ofstream(state()) << "a file\n";

    auto outcome = run({"Q2", "1", "ALLK6M"});

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(
        outcome.output.find(Box("Bootload Completed\n\nAll files successfully sent to test-set")),
        std::string::npos)
        << outcome.output;
    const std::string notWritten = "vantrel-bootloader: load record not written: ";
    const auto at = outcome.output.find(notWritten);
    ASSERT_NE(at, std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find(notWritten, at + 1), std::string::npos) << outcome.output;
    auto line = test::ExpectedLine(images, true);
    EXPECT_EQ(received(line.size()), line);
}

}  // namespace
}  // namespace vantrel
