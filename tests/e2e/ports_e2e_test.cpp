// The real program and the ports of the machine: what --list-ports, --help and --version say,
// a port that another program holds by its lock file, and the program's own lock file for the
// duration of a load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "link/protocol.h"
#include "program_run.h"
#include "simulated_instrument.h"
#include "support/working_directory.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

using test::kRunLimit;
const fs::path kLockDirectory = "/run/lock";

class PortsRun : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(ports());
        fs::create_directories(work.path() / "state");
    }
    void TearDown() override {
        for (auto& instrument : instruments) instrument->stop();
    }

    fs::path ports() const { return work.path() / "ports"; }

    // An instrument linked as COM`number` that answers the handshake, expecting `files`.
    sim::SimulatedInstrument& startInstrument(unsigned number, std::vector<fs::path> files = {},
                                              sim::InstrumentConfig config = {}) {
        config.portDirectory = ports();
        config.comNumber = number;
        // One that answers does so as hardware revision 02.
        if (config.handshakeReply) config.handshakeReply = protocol::kReplyHardwareRev02;
        config.fileSet = std::move(files);
        instruments.push_back(std::make_unique<sim::SimulatedInstrument>(config));
        EXPECT_TRUE(instruments.back()->start()) << instruments.back()->error();
        return *instruments.back();
    }

    std::unique_ptr<test::ProgramRun> start(const char* program,
                                            const std::vector<std::string>& arguments) {
        return std::make_unique<test::ProgramRun>(
            program, arguments, work.path().string(),
            std::map<std::string, std::string>{
                {"VANTREL_HEADLESS", "1"},
                {"VANTREL_PORT_DIR", ports().string()},
                {"XDG_RUNTIME_DIR", work.path().string()},
                {"XDG_STATE_HOME", (work.path() / "state").string()}});
    }

    // The lock file of the device that COM`number` leads to.
    fs::path lockFile(unsigned number) const {
        auto device = fs::canonical(ports() / ("com" + std::to_string(number)));
        std::string name = device.lexically_relative("/dev").string();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        return kLockDirectory / ("LCK.." + name);
    }

    test::WorkingDirectory work;
    std::vector<std::unique_ptr<sim::SimulatedInstrument>> instruments;
};

TEST_F(PortsRun, ListPortsNamesEachPortWithItsDevice) {
    startInstrument(1);
    startInstrument(7);

    auto program = start(VANTREL_INSTALLED_BOOTLOADER_PATH, {"--list-ports"});
    EXPECT_EQ(program->finish(kRunLimit), 0);

    const std::string output = program->output();
    for (unsigned number : {1u, 7u}) {
        const auto link = ports() / ("com" + std::to_string(number));
        EXPECT_THAT(output,
                    HasSubstr("COM" + std::to_string(number) + "  " + fs::canonical(link).string() +
                              "  pseudo-terminal  (" + link.string() + ")\n"));
    }
    EXPECT_THAT(output, Not(HasSubstr("COM2 ")));
}

TEST_F(PortsRun, HelpAndVersionAnswerOnStandardOutputOnlyAsTheWholeFirstArgument) {
    auto help = start(VANTREL_INSTALLED_BOOTLOADER_PATH, {"--help"});
    EXPECT_EQ(help->finish(kRunLimit), 0);
    EXPECT_THAT(help->output(), HasSubstr("Usage: vantrel-bootloader Q[2|3] PORT MODEL\n"));

    auto version = start(VANTREL_INSTALLED_BOOTLOADER_PATH, {"--version"});
    EXPECT_EQ(version->finish(kRunLimit), 0);
    EXPECT_EQ(version->output(), "Vantrel Bootloader " VANTREL_VERSION "\n");

    // Anywhere else it is an argument like any other (here after a port that is refused).
    auto late = start(VANTREL_INSTALLED_BOOTLOADER_PATH, {"257", "--help"});
    EXPECT_EQ(late->finish(kRunLimit), 255);
    EXPECT_THAT(late->output(), HasSubstr("Input Value Error"));
    EXPECT_THAT(late->output(), Not(HasSubstr("Usage:")));
}

TEST_F(PortsRun, APortHeldByItsLockFileIsRefusedWithTheHolderNamed) {
    if (!fs::is_directory(kLockDirectory)) GTEST_SKIP() << kLockDirectory << " is missing";
    auto& instrument = startInstrument(1);
    const auto lock = lockFile(1);
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    std::ofstream(lock) << text;

    auto program = start(VANTREL_BOOTLOADER_PATH, {"Q2", "1", "ALLK6M"});
    EXPECT_EQ(program->finish(kRunLimit), 255);
    fs::remove(lock);

    const std::string output = program->output();
    EXPECT_THAT(output,
                HasSubstr("Vantrel Bootloader: COM Port Error - ABORTED (COM port open error)"));
    EXPECT_THAT(output,
                HasSubstr("COM1: " + fs::canonical(ports() / "com1").string() +
                          " is in use by another program (pid " + std::to_string(::getpid())));
    EXPECT_THAT(output, HasSubstr("lock file " + lock.string()));
    EXPECT_TRUE(instrument.receivedBytes().empty());
}

TEST_F(PortsRun, TheProgramsOwnLockFileLastsAsLongAsTheLoad) {
    if (!fs::is_directory(kLockDirectory)) GTEST_SKIP() << kLockDirectory << " is missing";
    // Taken at the line's own pace, the image keeps the load going for about two seconds.
    work.write("Revision02/NV_PROG.AXF", 4000);
    sim::InstrumentConfig paced;
    paced.pacing = 1;
    auto& instrument = startInstrument(1, {work.path() / "Revision02/NV_PROG.AXF"}, paced);
    const auto lock = lockFile(1);

    auto program = start(VANTREL_BOOTLOADER_PATH, {"Q2", "1", "BLANK"});
    ASSERT_TRUE(instrument.waitForBytesReceived(100, kRunLimit));
    std::ifstream held(lock);
    std::string pid;
    held >> pid;
    EXPECT_FALSE(pid.empty()) << "no lock file while the load runs";
    EXPECT_EQ(program->finish(kRunLimit), 0) << program->output();
    EXPECT_FALSE(fs::exists(lock));

    // And after a load that failed: an instrument that never answers the handshake.
    sim::InstrumentConfig silent;
    silent.handshakeReply = std::nullopt;
    startInstrument(3, {}, silent);
    auto failed = start(VANTREL_BOOTLOADER_PATH, {"Q2", "3", "BLANK"});
    EXPECT_EQ(failed->finish(kRunLimit), 255);
    EXPECT_THAT(failed->output(), HasSubstr("COM Port Error - TIMED OUT"));
    EXPECT_FALSE(fs::exists(lockFile(3)));
}

// A second Ctrl-C ends the program at once; the lock file of its port goes with it.
TEST_F(PortsRun, ASecondStopSignalLeavesNoLockFileOfOurs) {
    if (!fs::is_directory(kLockDirectory)) GTEST_SKIP() << kLockDirectory << " is missing";
    work.write("Revision02/NV_PROG.AXF", 4000);
    sim::InstrumentConfig paced;
    paced.pacing = 1;
    auto& instrument = startInstrument(1, {work.path() / "Revision02/NV_PROG.AXF"}, paced);
    const auto lock = lockFile(1);

    auto program = start(VANTREL_BOOTLOADER_PATH, {"Q2", "1", "BLANK"});
    ASSERT_TRUE(instrument.waitForBytesReceived(100, kRunLimit));
    ASSERT_TRUE(fs::exists(lock)) << "no lock file while the load runs";
    program->signal(SIGINT);
    program->signal(SIGINT);
    program->finish(kRunLimit);
    EXPECT_FALSE(fs::exists(lock));
}

// Whatever a COM name leads to that is not a serial line takes no byte: a file whose first
// bytes answer the handshake as revision 03 would otherwise receive the whole load.
TEST_F(PortsRun, AComLinkToAFileIsTheOpenErrorAndTheFileIsLeftAlone) {
    work.write("Revision03/NV_PROG_03.AXF", 1000);
    const fs::path file = work.path() / "answers";
    std::ofstream(file, std::ios::binary) << std::string("\x00\xD9", 2);
    fs::create_symlink(file, ports() / "com1");

    auto program = start(VANTREL_BOOTLOADER_PATH, {"Q", "1", "BLANK"});
    EXPECT_EQ(program->finish(kRunLimit), 255);

    const std::string output = program->output();
    EXPECT_THAT(output,
                HasSubstr("Vantrel Bootloader: COM Port Error - ABORTED (COM port open error)"));
    EXPECT_THAT(output,
                HasSubstr("COM1: " + file.string() + " is a regular file, not a serial line"));
    std::ifstream left(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), std::string("\x00\xD9", 2));
}

}  // namespace
}  // namespace vantrel
