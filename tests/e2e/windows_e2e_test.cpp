// The Windows programs under Wine against the simulated instrument on a pty, which Wine maps as
// the COM port (tools/windows/wine-run.sh): the command line in; the bytes on the line, the
// printed messages and the exit status out. The programs are the Windows build's with a calendar
// clock 10 times fast; the line's own time-outs stay real.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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

// The instrument closes its end of the line (the pty's other end) when it takes the byte at
// `offset` of image `image`: the program is then writing, or, at offset 1 (the erase head's last
// byte), waiting for the erase to be acknowledged.
sim::InstrumentConfig HangsUp(int image, std::int32_t offset) {
    sim::LineFault hangUp;
    hangUp.kind = sim::LineFault::Kind::HangUp;
    hangUp.image = image;
    hangUp.offset = offset;
    auto config = Revision02();
    config.lineFaults.push_back(hangUp);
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
        FaultCase{"InstrumentHangsUpWhileWriting", kQ2, HangsUp(1, 5000),
                  "Bootload Error - ABORTED"},
        FaultCase{"InstrumentHangsUpInTheEraseWait", kQ2, HangsUp(2, 1),
                  "Bootload Erase Error - FAILED"},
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

// A file named on the command line in characters that the ANSI code page lacks is the file
// written: the station's summary, in a folder whose name is Latin, Greek and Japanese.
TEST_F(WindowsBootloaderRun, TheStationWritesItsSummaryWhereTheCommandLineNamesIt) {
    allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());
    const std::string folder = "J\u00fcrgen \u03a9\u03bc\u03ad\u03b3\u03b1 \u6771\u4eac";
    std::filesystem::create_directory(work() / std::filesystem::u8path(folder));
    auto environment = this->environment();
    // Wine reads the command line from the POSIX side in the locale's encoding.
    environment["LC_ALL"] = "C.UTF-8";
    test::ProgramRun station(VANTREL_WINE_RUN,
                             {VANTREL_WINDOWS_BUILD "/vantrel-station-fast-clock.exe", "Q2", "1",
                              "ALLK6M", "--json", folder + "\\summary.json"},
                             work().string(), environment);
    const int status = station.finish(kRunLimit);

    EXPECT_EQ(status, 0) << AsLines(station.output());
    std::ifstream in(work() / std::filesystem::u8path(folder) / "summary.json");
    std::stringstream summary;
    summary << in.rdbuf();
    EXPECT_NE(summary.str().find("\"completed\": 1"), std::string::npos) << summary.str();
}

// Without VANTREL_HEADLESS and with no X display, Wine can make no dialog: the program says so
// in one line and loads on the console, as a script run on a machine without a desktop expects.
TEST_F(WindowsBootloaderRun, WithNoDisplayTheProgramLoadsOnTheConsoleAndSaysWhy) {
    auto images = allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());
    auto environment = this->environment();
    environment.erase("VANTREL_HEADLESS");
    test::ProgramRun program(VANTREL_WINE_RUN,
                             {VANTREL_WINDOWS_BUILD "/vantrel-bootloader-fast-clock.exe", "Q2",
                              "1", "ALLK6M"},
                             work().string(), environment);
    const int status = program.finish(kRunLimit);
    const std::string output = AsLines(program.output());

    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.rfind("vantrel-bootloader: no window can be made here: ", 0), 0u) << output;
    EXPECT_NE(output.find("; running without a window, as with VANTREL_HEADLESS=1\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(Box(kCompleted)), std::string::npos) << output;
    const auto line = test::ExpectedLine(images, true);
    EXPECT_EQ(received(line.size()), line);
}

// --help of the Windows program: what the window loads, and the test of the status that a batch
// file needs (the program ends with -1, which "if errorlevel 1" does not catch).
TEST_F(WindowsBootloaderRun, HelpSaysWhatTheWindowLoadsAndHowABatchFileSeesAFailure) {
    auto outcome = runWindows({"--help"});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    for (const char* text :
         {"Usage: vantrel-bootloader Q[2|3] PORT MODEL\n",
          "Without arguments the window opens: the operator picks the port and presses Start\n"
          "Bootload, which loads ALLK6M in the first form",
          "\"if %ERRORLEVEL% neq 0\" catches it, \"if errorlevel 1\" does not"}) {
        EXPECT_NE(outcome.output.find(text), std::string::npos) << text << "\nin:\n" << outcome.output;
    }
}

// Asks the top-level window titled `title` on the X display `display` to close, as a window
// manager asks (WM_DELETE_WINDOW, which Wine turns into the window's close); false when no such
// window appeared within `timeout`.
bool CloseXWindow(const std::string& display, const std::string& title,
                  std::chrono::milliseconds timeout) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(
        xcb_connect(display.c_str(), nullptr), xcb_disconnect);
    if (xcb_connection_has_error(x.get()) != 0) return false;
    auto atom = [&](const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                x.get(),
                xcb_intern_atom(x.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            std::free);
        return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data->root;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), root), nullptr), std::free);
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
        const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
                xcb_get_property_reply(x.get(),
                                       xcb_get_property(x.get(), 0, children[i], XCB_ATOM_WM_NAME,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                       nullptr),
                std::free);
            if (!reply) continue;
            const std::string name(
                static_cast<const char*>(xcb_get_property_value(reply.get())),
                static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
            if (name != title) continue;
            xcb_client_message_event_t close{};
            close.response_type = XCB_CLIENT_MESSAGE;
            close.format = 32;
            close.window = children[i];
            close.type = protocols;
            close.data.data32[0] = deleteWindow;
            close.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(x.get(), 0, children[i], XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&close));
            xcb_flush(x.get());
            return true;
        }
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

// With a display, vantrel-station.exe shows its loads in its window, which stays once they have
// ended until it is closed; its summary and status come then. The station runs on an X server
// of the test's own, without a screen.
TEST_F(WindowsBootloaderRun, TheStationsWindowStaysOnceTheLoadsHaveEndedUntilItIsClosed) {
    test::ProgramRun xserver("/usr/bin/Xvfb",
                             {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                             work().string(), {});
    ASSERT_TRUE(xserver.waitForOutput("\n", 10s)) << xserver.output();
    const std::string display = ":" + xserver.output().substr(0, xserver.output().find('\n'));

    auto images = allk6mRevision02();
    std::vector<std::unique_ptr<sim::SimulatedInstrument>> instruments(3);
    for (unsigned number = 1; number <= 3; ++number)
        test::StartInstrument(instruments[number - 1], Revision02(), ports(), number, work(),
                              kAllk6mRevision02);
    auto environment = this->environment();
    environment.erase("VANTREL_HEADLESS");
    environment["DISPLAY"] = display;
    test::ProgramRun station(
        VANTREL_WINE_RUN,
        {VANTREL_WINDOWS_BUILD "/vantrel-station-fast-clock.exe", "Q2", "1-3", "ALLK6M"},
        work().string(), environment);

    for (auto& instrument : instruments)
        ASSERT_TRUE(instrument->waitForLoadsFinished(1, 60s)) << station.output();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(station.running()) << station.output();
    EXPECT_EQ(station.output().find("loads completed"), std::string::npos) << station.output();
    // Asked again while the station runs, as an operator clicks again: Wine without a window
    // manager lets about one first request in two pass unheeded.
    for (int ask = 0; ask < 10; ++ask) {
        ASSERT_TRUE(CloseXWindow(display, "Vantrel Station", 10s)) << station.output();
        if (station.waitForOutput("loads completed", 1s)) break;
    }
    const int status = station.finish(kRunLimit);
    const std::string output = AsLines(station.output());

    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("3 of 3 loads completed."), std::string::npos) << output;
    EXPECT_EQ(output.find("as with VANTREL_HEADLESS=1"), std::string::npos) << output;
    const auto line = test::ExpectedLine(images, true);
    for (auto& each : instruments) {
        EXPECT_EQ(each->receivedBytes(), line);
        each->stop();
    }
}

}  // namespace
}  // namespace vantrel
