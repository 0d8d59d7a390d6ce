#include "dialog/headless_backend.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "res/resource.h"
#include "res/resources.h"

namespace vantrel::dialog {
namespace {

using namespace res;

class NoEvents : public DialogEvents {
public:
    bool FilterKeyDown(unsigned) override { return false; }
    void Deliver(const Message&) override {}
};

// What a terminal shows of one line of output: a carriage return goes back to its start, and
// ESC [ K erases from there to its end.
std::string AsShown(std::string_view written) {
    std::string shown;
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\r') {
            cursor = 0;
        } else if (written.substr(i, 3) == "\x1b[K") {
            shown.resize(cursor);
            i += 2;
        } else {
            if (cursor < shown.size()) {
                shown[cursor] = written[i];
            } else {
                shown += written[i];
            }
            ++cursor;
        }
    }
    return shown;
}

class HeadlessOutputTest : public ::testing::Test {
protected:
    void Build(bool terminal, std::vector<int> line = {}) {
        backend = std::make_unique<HeadlessBackend>(out, terminal, std::move(line));
        backend->Create(*FindDialog(IDD_BOOTLOADER_DIALOG), events);
    }
    void ShowWriting() {
        backend->SetText(IDC_STATUS, " Writing...");
        backend->SetText(IDC_CURRENT_FILE, "A.AXF");
        backend->SetText(IDC_FILE_SIZE, "1000");
        backend->SetText(IDC_FILE_COUNTER, "1 / 2");
        backend->SetText(IDC_REMAINING_TIME, "00:00:10");
        backend->SetProgressRange(IDC_PROGRESS, 0, 1000);
        backend->SetProgressPos(IDC_PROGRESS, 500);
    }

    std::ostringstream out;
    NoEvents events;
    std::unique_ptr<HeadlessBackend> backend;
};

TEST_F(HeadlessOutputTest, WritesOneLinePerChangeToALog) {
    Build(false);
    backend->UpdateLine();
    ShowWriting();
    backend->UpdateLine();
    backend->UpdateLine();
    EXPECT_EQ(out.str(),
              "[--------------------]\n"
              "00:00:10  1 / 2  A.AXF  1000  Writing...  [##########----------]\n");
}

// A log gets a line when the phase, the file or the status text changes, never for a blink, and
// for the progress at most every 10 % of the bar or every 5 s.
class HeadlessLogTest : public HeadlessOutputTest {
protected:
    void SetUp() override {
        Build(false, {IDC_STATUS, IDC_CURRENT_FILE, IDC_REMAINING_TIME, IDC_PROGRESS});
        backend->SetLogClock([this] { return now; });
        backend->SetText(IDC_STATUS, " Writing...");
        backend->SetText(IDC_CURRENT_FILE, "A.AXF");
        backend->SetProgressRange(IDC_PROGRESS, 0, 1000);
        backend->UpdateLine();
        out.str("");
    }
    // Sets the bar, `seconds` after the last step, and returns what was printed.
    std::string Progress(int pos, int seconds = 0) {
        now += std::chrono::seconds(seconds);
        out.str("");
        backend->SetProgressPos(IDC_PROGRESS, pos);
        backend->UpdateLine();
        return out.str();
    }

    std::chrono::steady_clock::time_point now{};
};

TEST_F(HeadlessLogTest, ABlinkOfTheStatusLineIsNoChange) {
    backend->SetText(IDC_STATUS, "");
    backend->UpdateLine();
    backend->SetText(IDC_STATUS, " Writing...");
    backend->UpdateLine();
    EXPECT_EQ(out.str(), "");
    // A progress line during the blank still says what the program does.
    backend->SetText(IDC_STATUS, "");
    EXPECT_EQ(Progress(100), "Writing...  A.AXF  [##------------------]\n");
}

TEST_F(HeadlessLogTest, APhaseFileOrStatusChangeIsALineAtOnce) {
    backend->SetText(IDC_STATUS, " Erasing...");
    backend->UpdateLine();
    backend->SetText(IDC_CURRENT_FILE, "B.AXF");
    backend->UpdateLine();
    backend->SetText(IDC_STATUS, "");
    backend->SetText(IDC_CURRENT_FILE, "");
    backend->UpdateLine();
    EXPECT_EQ(out.str(),
              "Erasing...  A.AXF  [--------------------]\n"
              "Erasing...  B.AXF  [--------------------]\n"
              "Erasing...  [--------------------]\n");
}

TEST_F(HeadlessLogTest, ProgressIsALineEveryTenthOfTheBarOrEveryFiveSeconds) {
    EXPECT_EQ(Progress(99), "");
    EXPECT_EQ(Progress(100), "Writing...  A.AXF  [##------------------]\n");
    EXPECT_EQ(Progress(150, 4), "");
    EXPECT_EQ(Progress(199), "");
    EXPECT_EQ(Progress(210, 1), "Writing...  A.AXF  [####----------------]\n") << "5 s after the last";
    EXPECT_EQ(Progress(210, 10), "") << "no movement, no line";
    EXPECT_EQ(Progress(1000), "Writing...  A.AXF  [####################]\n");
}

TEST_F(HeadlessLogTest, TheRemainingTimeGoesWithTheProgress) {
    backend->SetText(IDC_REMAINING_TIME, "00:00:10");
    backend->UpdateLine();
    EXPECT_EQ(out.str(), "");
    backend->SetText(IDC_REMAINING_TIME, "00:00:05");
    EXPECT_EQ(Progress(500), "Writing...  A.AXF  00:00:05  [##########----------]\n");
}

TEST_F(HeadlessOutputTest, RedrawsOneLineOnATerminal) {
    Build(true, {IDC_STATUS, IDC_CURRENT_FILE, IDC_FILE_COUNTER, IDC_REMAINING_TIME, IDC_PROGRESS});
    backend->SetText(IDC_STATUS, " Ready");
    backend->UpdateLine();
    ShowWriting();
    backend->UpdateLine();
    // Every change is drawn on a terminal, a blink and a step of the bar too.
    backend->SetText(IDC_STATUS, "");
    backend->UpdateLine();
    backend->SetProgressPos(IDC_PROGRESS, 551);
    backend->UpdateLine();
    EXPECT_EQ(out.str(),
              "\rReady  [--------------------]\x1b[K"
              "\rWriting...  A.AXF  1 / 2  00:00:10  [##########----------]\x1b[K"
              "\rA.AXF  1 / 2  00:00:10  [##########----------]\x1b[K"
              "\rA.AXF  1 / 2  00:00:10  [###########---------]\x1b[K");
}

TEST_F(HeadlessOutputTest, MessageBoxesArePrintedAndAnsweredAtOnce) {
    Build(true, {IDC_STATUS});
    backend->SetText(IDC_STATUS, " Writing...");
    backend->UpdateLine();
    out.str("");
    int answer = backend->MessageBox({"Vantrel Bootloader", "Bootload Completed\n\nAll done",
                                      MessageBoxIcon::Information});
    EXPECT_EQ(answer, kIdOk);
    // The line is taken off the screen for the message and drawn again after it.
    backend->UpdateLine();
    EXPECT_EQ(out.str(), "\r\x1b[KVantrel Bootloader: Bootload Completed\n\nAll done\n"
                         "\rWriting...\x1b[K");
}

// A diagnostic written to the same stream while the line is on the terminal (the load's, from
// its worker) takes the line off the screen and gets a line of its own; the line comes back
// below it. A diagnostic written in pieces holds the redraw until its line has ended.
TEST_F(HeadlessOutputTest, AnotherWritersLineGoesAboveTheRedrawnLine) {
    Build(true, {IDC_STATUS, IDC_PROGRESS});
    backend->SetText(IDC_STATUS, " Ready");
    backend->UpdateLine();
    out << "vantrel-bootloader: COM9: no such device\n";
    const std::string program = "vantrel-bootloader: ";
    out << program << "COM9";
    backend->SetText(IDC_STATUS, " Connecting...");
    backend->UpdateLine();
    out << ": access denied\n";
    EXPECT_EQ(out.str(),
              "\rReady  [--------------------]\x1b[K"
              "\r\x1b[Kvantrel-bootloader: COM9: no such device\n"
              "\rReady  [--------------------]\x1b[K"
              "\r\x1b[Kvantrel-bootloader: COM9: access denied\n"
              "\rConnecting...  [--------------------]\x1b[K");
    backend.reset();
    out << "after\n";
    EXPECT_TRUE(out.str().ends_with("\x1b[K\nafter\n"))
        << "the line stays on the screen; the stream writes as before: " << out.str();
}

// The worker writes its diagnostics while the window's thread redraws: every diagnostic arrives
// whole, at the start of a line of its own.
TEST_F(HeadlessOutputTest, DiagnosticsFromAnotherThreadArriveWholeOnLinesOfTheirOwn) {
    Build(true, {IDC_PROGRESS});
    backend->SetProgressRange(IDC_PROGRESS, 0, 1000);
    constexpr int kLines = 200;
    std::thread worker([this] {
        const std::string program = "vantrel-bootloader: ";
        for (int i = 0; i < kLines; ++i) out << program << "line " << i << '\n';
    });
    for (int position = 0; position <= 1000; position += 5) {
        backend->SetProgressPos(IDC_PROGRESS, position);
        backend->UpdateLine();
    }
    worker.join();
    const std::string written = out.str();
    const auto lastLine = written.rfind('\n');
    ASSERT_NE(lastLine, std::string::npos);
    std::istringstream lines(written.substr(0, lastLine + 1));
    int next = 0;
    for (std::string line; std::getline(lines, line); ++next) {
        EXPECT_EQ(AsShown(line), "vantrel-bootloader: line " + std::to_string(next))
            << "in " << line;
    }
    EXPECT_EQ(next, kLines);
    EXPECT_EQ(AsShown(written.substr(lastLine + 1)), "[####################]");
    EXPECT_EQ(next, kLines);
}

TEST_F(HeadlessOutputTest, TestsCanAnswerMessageBoxesAndReadThemBack) {
    Build(false);
    backend->SetMessageBoxAnswer([](const MessageBoxRequest& request) {
        return request.icon == MessageBoxIcon::Error ? kIdCancel : kIdOk;
    });
    EXPECT_EQ(backend->MessageBox({"Vantrel Bootloader", "Bootload Error - FAILED",
                                   MessageBoxIcon::Error}),
              kIdCancel);
    ASSERT_EQ(backend->MessageBoxes().size(), 1u);
    EXPECT_EQ(backend->MessageBoxes()[0].text, "Bootload Error - FAILED");
    EXPECT_EQ(backend->MessageBoxes()[0].caption, "Vantrel Bootloader");
    EXPECT_EQ(backend->MessageBoxes()[0].icon, MessageBoxIcon::Error);
}

TEST_F(HeadlessOutputTest, TheProgressPositionStaysWithinTheRange) {
    Build(false);
    backend->SetProgressRange(IDC_PROGRESS, 0, 400);
    backend->SetProgressPos(IDC_PROGRESS, 900);
    EXPECT_EQ(backend->ProgressPos(IDC_PROGRESS), 400);
    backend->SetProgressPos(IDC_PROGRESS, -3);
    EXPECT_EQ(backend->ProgressPos(IDC_PROGRESS), 0);
    backend->SetProgressPos(IDC_PROGRESS, 300);
    backend->SetProgressRange(IDC_PROGRESS, 0, 0);
    EXPECT_EQ(backend->ProgressPos(IDC_PROGRESS), 0);
}

TEST_F(HeadlessOutputTest, TheTemplateGivesTheControlsTheirStartingState) {
    Build(false);
    EXPECT_EQ(backend->ListCount(IDC_PORT_LIST), 15);
    EXPECT_EQ(backend->ListText(IDC_PORT_LIST, 14), "COM15");
    EXPECT_FALSE(backend->IsEnabled(IDC_PORT_LIST));
    EXPECT_FALSE(backend->IsEnabled(IDC_START));
    EXPECT_FALSE(backend->IsEnabled(IDC_PROGRESS));
    EXPECT_EQ(backend->Text(IDC_START), "Start Bootload");
    EXPECT_EQ(backend->Text(IDC_SIZE_LABEL), "File Size [byte] :");
    EXPECT_EQ(backend->MenuPopupCount(), 2);
    EXPECT_TRUE(backend->HasSystemMenu());
}

}  // namespace
}  // namespace vantrel::dialog
