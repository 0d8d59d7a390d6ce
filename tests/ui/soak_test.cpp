// A hundred operator loads in one process on real (offscreen) Qt widgets, "BLANK" and a small
// full set alternating, every fifth one failing, checking each outcome and that nothing grows:
// open descriptors, threads, memory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "job/load_job.h"
#include "link/protocol.h"
#include "platform/qt/qt_backend.h"
#include "res/resource.h"
#include "sequence/load_sequence.h"
#include "simulated_instrument.h"
#include "support/scaled_clock.h"
#include "support/working_directory.h"
#include "test_dialog.h"
#include "ui/exit_status.h"

namespace vantrel {
namespace {

using namespace dialog;
using namespace platform;
using namespace res;

struct Usage {
    std::size_t descriptors = 0;
    long threads = 0;
    long residentKilobytes = 0;
};

Usage CurrentUsage() {
    Usage usage;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++usage.descriptors;
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) usage.threads = std::stol(line.substr(8));
        if (line.starts_with("VmRSS:")) usage.residentKilobytes = std::stol(line.substr(6));
    }
    return usage;
}

const std::vector<std::string> kFullSet = {"MORVNK6M.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                                           "INIT.AXF",     "RF_A1B2.AXF",  "KDX00001.AXF"};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VANTREL_PORT_DIR", (work.path() / "ports").c_str(), 1);
        work.write("Revision02/NV_PROG.AXF", 600);
        for (const auto& name : kFullSet) work.write("Revision02/" + name, 300);
    }

    // One load as an operator runs it: a window opened with a command line whose port is
    // refused, COM1 picked, Start clicked, the outcome's box acknowledged, the window closed.
    // Returns the boxes shown.
    std::vector<std::string> OperatorLoad(const std::string& keyword, bool failing) {
        sim::InstrumentConfig config;
        config.portDirectory = work.path() / "ports";
        config.comNumber = 1;
        config.handshakeReply = failing ? std::optional<std::uint8_t>(0x42)
                                        : std::optional<std::uint8_t>(protocol::kReplyHardwareRev02);
        config.keepLineLog = false;
        config.fileSet.push_back(work.path() / "Revision02/NV_PROG.AXF");
        if (keyword != "BLANK") {
            for (const auto& name : kFullSet) config.fileSet.push_back(work.path() / "Revision02" / name);
        }
        sim::SimulatedInstrument instrument(config);
        EXPECT_TRUE(instrument.start()) << instrument.error();

        std::vector<std::string> boxes;
        {
            test::CommandLineApp app({"Q2", "0", keyword});
            QtBackend backend;
            test::TestBootloaderDlg dlg(LoadWorkerMain, clock);
            dlg.Create(backend);
            backend.SetMessageBoxAnswer([&](const MessageBoxRequest& request) {
                boxes.push_back(request.text);
                return kIdOk;
            });
            backend.Window()->show();
            for (int wait = 0; wait < 200 && !dlg.commandLineRead; ++wait) QTest::qWait(5);
            QTest::mouseClick(backend.Control(IDC_START), Qt::LeftButton);
            for (int wait = 0; wait < 2000 && (boxes.size() < 2 || dlg.phaseShown != 0); ++wait) {
                QTest::qWait(5);
            }
            dlg.DestroyWindow();
        }
        instrument.stop();
        return boxes;
    }

    test::WorkingDirectory work;
    test::ScaledClock clock{50};
};

TEST_F(Soak, AHundredLoadsInARowLeaveNothingBehind) {
    const std::string completed = "Bootload Completed\n\nAll files successfully sent to test-set";
    const std::string failed = "COM Port Error - FAILED\nCannot initialise communications with test-set";
    // Warm-up: the first windows and loads allocate what the process then keeps (fonts, the
    // job lock, thread stacks).
    for (int load = 0; load < 4; ++load) OperatorLoad(load % 2 ? "ALLK6M" : "BLANK", load == 3);
    const Usage before = CurrentUsage();

    for (int load = 0; load < 100; ++load) {
        const bool failing = load % 5 == 4;
        auto boxes = OperatorLoad(load % 2 ? "ALLK6M" : "BLANK", failing);
        ASSERT_EQ(boxes.size(), 2u) << "load " << load;
        EXPECT_EQ(boxes[0], "Input Value Error\nPlease check the input value.");
        EXPECT_EQ(boxes[1], failing ? failed : completed) << "load " << load;
    }

    const Usage after = CurrentUsage();
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_LE(after.residentKilobytes - before.residentKilobytes, 1024)
        << before.residentKilobytes << " kB before, " << after.residentKilobytes << " kB after";
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    // The test list is read at build time, outside the tests' environment: without a display
    // the widgets need the offscreen platform there too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
