// Whole loads started from the window, against the simulated instrument on a real pty. The
// calendar clock runs fast, so the protocol's pauses pass in a fraction of the time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog/headless_backend.h"
#include "job/load_job.h"
#include "link/protocol.h"
#include "res/resource.h"
#include "sequence/load_sequence.h"
#include "simulated_instrument.h"
#include "support/instrument_start.h"
#include "support/scaled_clock.h"
#include "support/working_directory.h"
#include "test_dialog.h"
#include "ui/exit_status.h"

namespace vantrel {
namespace {

using namespace dialog;
using namespace platform;
using namespace res;
using namespace std::chrono_literals;

constexpr int kClockFactor = 20;

class WindowLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        exitStatus = -1;
        ::setenv("VANTREL_PORT_DIR", (work.path() / "ports").c_str(), 1);
    }
    void TearDown() override {
        if (opened_) dlg.DestroyWindow();
        if (instrument) instrument->stop();
    }

    // The instrument as COM`comNumber`, expecting these files (relative to the working
    // directory) in this order.
    void StartInstrument(unsigned comNumber, const std::vector<std::string>& files,
                         sim::InstrumentConfig config = {}) {
        test::StartInstrument(instrument, std::move(config), work.path() / "ports", comNumber,
                              work.path(), files);
    }

    void Open(std::vector<std::string> arguments) {
        app = std::make_unique<test::CommandLineApp>(std::move(arguments));
        dlg.Create(backend);
        opened_ = true;
    }

    // Lets timer 2 tick until the load is over or the dialog has ended.
    void PollUntilOver() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (backend.IsTimerRunning(2) && !backend.Ended() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            backend.FireTimer(2);
        }
        ASSERT_FALSE(backend.IsTimerRunning(2) && !backend.Ended()) << "the load did not end";
    }

    test::WorkingDirectory work;
    test::ScaledClock clock{kClockFactor};
    std::unique_ptr<sim::SimulatedInstrument> instrument;
    std::ostringstream out;
    HeadlessBackend backend{out, false};
    std::unique_ptr<test::CommandLineApp> app;
    test::TestBootloaderDlg dlg{LoadWorkerMain, clock};

private:
    bool opened_ = false;
};

TEST_F(WindowLoadTest, AnOperatorLoadAfterAnInvalidPortCompletesOnThePickedPort) {
    work.write("Revision03/NV_PROG_03.AXF", 1500);
    StartInstrument(2, {"Revision03/NV_PROG_03.AXF"});
    Open({"Q3", "0", "BLANK"});
    ASSERT_TRUE(backend.FireTimer(1));
    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(backend.MessageBoxes()[0].text, "Input Value Error\nPlease check the input value.");

    backend.ListSelect(IDC_PORT_LIST, 1);
    ASSERT_TRUE(backend.Click(IDC_START));
    ASSERT_NO_FATAL_FAILURE(PollUntilOver());

    ASSERT_EQ(backend.MessageBoxes().size(), 2u);
    EXPECT_EQ(backend.MessageBoxes()[1].text,
              "Bootload Completed\n\nAll files successfully sent to test-set");
    EXPECT_EQ(backend.MessageBoxes()[1].icon, MessageBoxIcon::Information);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_FALSE(backend.Ended());
    EXPECT_EQ(backend.Text(IDC_STATUS), " Ready");
    EXPECT_TRUE(backend.IsEnabled(IDC_START));
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::phase), LoadPhase::Ready);
    // The revision came from the command line: the instrument got the revision 03 loader.
    // The worker may end before the instrument has read the closing byte.
    ASSERT_TRUE(instrument->waitForLoadsFinished(1, 5s)) << "the instrument saw no end";
    EXPECT_TRUE(instrument->findings().empty()) << sim::Describe(instrument->findings().front());
    EXPECT_EQ(instrument->status().lastEnd, sim::LoadEnd::Closed);
}

TEST_F(WindowLoadTest, AnUnattendedLoadOnAMaintenanceInstrumentEndsTheRunWithItsBox) {
    work.write("Revision02/STAGEONE.AXF", 100);
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyMaintenance;
    StartInstrument(1, {"Revision02/STAGEONE.AXF"}, config);
    Open({"Q", "1", "BLANK"});

    // The window runs on its own timers: the start-up tick starts the load, the polls
    // follow it to its end.
    EXPECT_EQ(backend.RunModal(), 0);

    ASSERT_EQ(backend.MessageBoxes().size(), 1u);
    EXPECT_EQ(backend.MessageBoxes()[0].text,
              "Vantrel state is the maintenance mode.\nCannot initialise communications with "
              "test-set");
    EXPECT_EQ(backend.MessageBoxes()[0].icon, MessageBoxIcon::Error);
    EXPECT_EQ(exitStatus, -1);
    EXPECT_EQ(dlg.unattended, 1);
}

}  // namespace
}  // namespace vantrel
