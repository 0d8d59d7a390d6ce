// vantrel-bootloader.exe with its window, under Wine on an X server of its own (Xvfb), against
// the simulated instrument on a pty that Wine maps as COM1. window_probe (a Windows program of
// the Windows build's tests) starts it, watches the window and the boxes from outside, starts a
// second copy under the same Wine server, presses OK and the menu items, and prints what it saw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootloader_bench.h"
#include "support/expected_line.h"

namespace vantrel {
namespace {

using test::kAllk6mRevision02;
using test::kRunLimit;
using test::Revision02;

// What the system gives a parent as the exit status -1 of a Windows program.
const std::string kWindowsFailure = "4294967295";

class WindowsWindowRun : public test::BootloaderBench {
protected:
    WindowsWindowRun() : BootloaderBench({VANTREL_WINE_RUN}) {}

    // The probe's lines, and its status.
    struct Seen {
        int status;
        std::string lines;
    };
    Seen probe(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {
            VANTREL_WINE_RUN, VANTREL_WINDOWS_BUILD "/platform/win32/window_probe.exe"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto windowEnvironment = environment();
        windowEnvironment["VANTREL_HEADLESS"] = "";  // the window, not the console
        test::ProgramRun run(VANTREL_ON_DISPLAY, command, work().string(), windowEnvironment);
        const int status = run.finish(kRunLimit);
        std::string lines = run.output();
        std::erase(lines, '\r');
        return {status, lines};
    }
    static bool Has(const Seen& seen, const std::string& line) {
        return ("\n" + seen.lines).find("\n" + line + "\n") != std::string::npos;
    }
};

// The program, and the same program on a calendar clock 10 times fast (its waits for the
// instrument shortened), as the other Windows end-to-end tests run it.
const std::string kProgram = VANTREL_WINDOWS_BUILD "/../../vantrel-bootloader.exe";
const std::string kFastProgram = VANTREL_WINDOWS_BUILD "/vantrel-bootloader-fast-clock.exe";

// The window shows the load; the completion box ends it with status 0 once OK is pressed. A
// second copy started meanwhile ends at once with -1 and brings the first copy's box to the front.
TEST_F(WindowsWindowRun, ALoadInTheWindowCompletesAndASecondCopyBringsItsBoxForward) {
    auto images = allk6mRevision02();
    startInstrument(kAllk6mRevision02, Revision02());

    auto seen = probe({"load", kFastProgram, "Q2", "1", "ALLK6M"});

    EXPECT_EQ(seen.status, 0) << seen.lines;
    EXPECT_NE(seen.lines.find("window: Vantrel Bootloader"), std::string::npos) << seen.lines;
    EXPECT_TRUE(Has(seen, "status:  Writing...")) << seen.lines;
    EXPECT_TRUE(Has(seen, "title: Vantrel Bootloader(Revision02)")) << seen.lines;
    EXPECT_TRUE(Has(seen,
                    "box: Vantrel Bootloader: Bootload Completed\\n\\nAll files successfully "
                    "sent to test-set"))
        << seen.lines;
    EXPECT_TRUE(Has(seen, "probe in front: yes")) << seen.lines;
    EXPECT_TRUE(Has(seen, "second copy: " + kWindowsFailure)) << seen.lines;
    EXPECT_TRUE(Has(seen, "box in front: yes")) << seen.lines;
    EXPECT_TRUE(Has(seen, "first copy runs: yes")) << seen.lines;
    EXPECT_TRUE(Has(seen, "exit: 0")) << seen.lines;
    auto line = test::ExpectedLine(images, true);
    EXPECT_EQ(received(line.size()), line);
}

// Help, ...About shows the product version of the program's own version block; File, Exit then
// ends the program with -1, as no load completed.
TEST_F(WindowsWindowRun, HelpAboutShowsTheVersionOfTheProgramsFile) {
    auto seen = probe({"about", kProgram});

    EXPECT_EQ(seen.status, 0) << seen.lines;
    EXPECT_TRUE(Has(seen, "window: Vantrel Bootloader")) << seen.lines;
    EXPECT_TRUE(Has(seen, "about: About Vantrel Bootloader")) << seen.lines;
    EXPECT_TRUE(Has(seen, "version line: Version " VANTREL_PROGRAM_VERSION "\\n")) << seen.lines;
    EXPECT_TRUE(Has(seen, "About box closed: yes")) << seen.lines;
    EXPECT_TRUE(Has(seen, "exit: " + kWindowsFailure)) << seen.lines;
}

}  // namespace
}  // namespace vantrel
