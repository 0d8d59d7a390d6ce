// The Windows programs under Wine against the simulated instrument on a pty, which Wine maps as
// the COM port (tools/windows/wine-run.sh): the command line in; the bytes on the line, the
// printed messages and the exit status out. The programs are the Windows build's with a calendar
// clock 20 (the station: 10) times fast; the line's own time-outs stay real.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bootloader_bench.h"
#include "support/expected_line.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::kAllk6mRevision02;
using test::kCannotInitialise;
using test::kFailureStatus;
using test::kRunLimit;
using test::Revision02;

const std::string kCompleted = "Bootload Completed\n\nAll files successfully sent to test-set";

// A Windows program's console output ends its lines with CR LF; read here as lines.
std::string AsLines(std::string text) {
    std::erase(text, '\r');
    return text;
}

class WindowsBootloaderRun : public test::BootloaderBench {
protected:
    WindowsBootloaderRun()
        : BootloaderBench(
              {VANTREL_WINE_RUN, VANTREL_WINDOWS_BUILD "/vantrel-bootloader-fast-clock.exe"}) {}

    Outcome runWindows(const std::vector<std::string>& arguments) {
        auto outcome = run(arguments);
        outcome.output = AsLines(outcome.output);
        return outcome;
    }
};

// Whole loads that complete: status 0, every byte on the line the load's, at the rates the
// simulator checks each byte against.
struct CompletedCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> files;
    bool fast;
};

void PrintTo(const CompletedCase& c, std::ostream* out) { *out << c.name; }

class WindowsCompletedLoad : public WindowsBootloaderRun,
                             public ::testing::WithParamInterface<CompletedCase> {};

TEST_P(WindowsCompletedLoad, EndsWithStatusZeroAfterSendingTheWholeSet) {
    const auto& param = GetParam();
    std::vector<Bytes> images;
    for (const auto& file : param.files) images.push_back(image(file, 1200 + 300 * images.size()));
    startInstrument(param.files, Revision02());

    auto outcome = runWindows(param.arguments);

    EXPECT_EQ(outcome.status, 0) << outcome.output;
    auto line = test::ExpectedLine(images, param.fast);
    EXPECT_EQ(received(line.size()), line);
    EXPECT_TRUE(instrument->findings().empty()) << sim::Describe(instrument->findings().front());
    EXPECT_NE(outcome.output.find(Box(kCompleted)), std::string::npos) << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, WindowsCompletedLoad,
    ::testing::Values(
        CompletedCase{"FastForm", {"Q2", "1", "ALLK6M"}, kAllk6mRevision02, true},
        CompletedCase{"PlainFormAt19200",
                      {"1", "ALLK4"},
                      {"NV_PROG.AXF", "MORVENK4.AXF", "SIGPROC1.AXF", "GATEARR.AXF", "INIT.AXF",
                       "RF.AXF", "TALLIS.AXF"},
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// Loads that end in a fault, and a command line that starts none: the message, whole, and
// status 255 (-1) as the Windows program ends with it.
struct FaultCase {
    const char* name;
    std::vector<std::string> arguments;
    sim::InstrumentConfig config;
    std::string message;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class WindowsFailedLoad : public WindowsBootloaderRun,
                          public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WindowsFailedLoad, ReportsTheFaultAndEndsWith255) {
    const auto& param = GetParam();
    allk6mRevision02();
    // The first firmware image is large, so that a stall finds the program writing it.
    image("Revision02/MORVNK6M.AXF", 200'000);
    startInstrument(kAllk6mRevision02, param.config);

    auto outcome = runWindows(param.arguments);

    EXPECT_EQ(outcome.status, kFailureStatus) << outcome.output;
    EXPECT_NE(outcome.output.find(Box(param.message)), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("Bootload Completed"), std::string::npos) << outcome.output;
}

sim::InstrumentConfig StopsReadingInTheFirstFirmwareImage() {
    sim::LineFault stall;
    stall.kind = sim::LineFault::Kind::Stall;
    stall.image = 1;
    stall.offset = 100'000;
    stall.duration = sim::LineFault::kForever;
    auto config = Revision02();
    config.lineFaults.push_back(stall);
    return config;
}

const std::vector<std::string> kQ2 = {"Q2", "1", "ALLK6M"};

INSTANTIATE_TEST_SUITE_P(
    Faults, WindowsFailedLoad,
    ::testing::Values(
        FaultCase{"RefusedHandshake", kQ2, test::Handshake(0x42),
                  std::string("COM Port Error - FAILED") + kCannotInitialise},
        FaultCase{"SilentInstrument", kQ2, test::Handshake(std::nullopt),
                  std::string("COM Port Error - TIMED OUT") + kCannotInitialise},
        FaultCase{"WrongEraseAcknowledgement", kQ2, test::EraseReply(0xC5),
                  "Bootload Erase Error - FAILED"},
        FaultCase{"InstrumentStopsReading", kQ2, StopsReadingInTheFirstFirmwareImage(),
                  "Bootload Error - TIMED OUT"},
        FaultCase{"PortNotMapped", {"Q2", "256", "ALLK6M"}, Revision02(),
                  std::string("COM Port Error - ABORTED (COM port open error)") +
                      kCannotInitialise},
        FaultCase{"CommandLineWithoutModel", {"Q2", "1"}, Revision02(),
                  "Parameters are incorrect."}),
    [](const auto& info) { return std::string(info.param.name); });

// vantrel-station.exe loads three instruments side by side and sums them up.
TEST_F(WindowsBootloaderRun, TheStationLoadsThreeInstrumentsSideBySide) {
    auto images = allk6mRevision02();
    std::vector<std::unique_ptr<sim::SimulatedInstrument>> instruments(3);
    for (unsigned number = 1; number <= 3; ++number)
        test::StartInstrument(instruments[number - 1], Revision02(), ports(), number, work(),
                              kAllk6mRevision02);

    test::ProgramRun station(VANTREL_WINE_RUN,
                             {VANTREL_WINDOWS_BUILD "/vantrel-station-fast-clock.exe", "Q2", "1-3",
                              "ALLK6M"},
                             work().string(), environment());
    const int status = station.finish(kRunLimit);
    const std::string output = AsLines(station.output());

    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("3 of 3 loads completed."), std::string::npos) << output;
    const auto line = test::ExpectedLine(images, true);
    for (auto& each : instruments) {
        each->waitForBytesReceived(line.size(), 5s);
        EXPECT_EQ(each->receivedBytes(), line);
        EXPECT_TRUE(each->findings().empty()) << sim::Describe(each->findings().front());
        each->stop();
    }
}

}  // namespace
}  // namespace vantrel
