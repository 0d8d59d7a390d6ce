#include "ui/about_dlg.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/elf_writer.h"
#include "dialog/headless_backend.h"
#include "load/load.h"
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "platform/version_file.h"
#include "res/resource.h"
#include "res/resources.h"
#include "res/version.h"
#include "res/version_block.h"
#include "ui/bootloader_dlg.h"

namespace vantrel::ui {
namespace {

namespace fs = std::filesystem;
using namespace dialog;
using namespace platform;

// What one About box showed while it ran.
struct ShownBox {
    std::string title;
    std::string versionLine;
    int result;
};

// A headless window that notes what it shows when it runs, then presses OK.
class PressOkBackend : public HeadlessBackend {
public:
    PressOkBackend(std::ostream& out, std::vector<ShownBox>& shown)
        : HeadlessBackend(out, false), shown_(shown) {}
    int RunModal() override {
        std::string line = Text(res::IDC_VERSION);
        Click(kIdOk);
        int result = HeadlessBackend::RunModal();
        shown_.push_back({Title(), line, result});
        return result;
    }

private:
    std::vector<ShownBox>& shown_;
};

class AboutPlatform : public DialogPlatform {
public:
    std::unique_ptr<DialogBackend> CreateBackend() override {
        return std::make_unique<PressOkBackend>(out, shown);
    }
    std::ostringstream out;
    std::vector<ShownBox> shown;
};

class ScriptApp : public CWinApp {
public:
    std::function<void()> body;

protected:
    bool InitInstance() override {
        body();
        return false;
    }
};

std::vector<std::uint8_t> BlockWith(std::span<const res::VersionString> strings) {
    // Fixed-part numbers unlike the strings': the box must not show them.
    const res::VersionInfo info = {{9, 8, 7, 6}, {5, 4, 3, 2}, strings};
    std::vector<std::uint8_t> block(res::WriteVersionBlock(info, nullptr));
    res::WriteVersionBlock(info, block.data());
    return block;
}

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir);
        owner.Create(ownerBackend);
    }
    void TearDown() override {
        owner.DestroyWindow();
        SetModuleFileNameForTesting(std::nullopt);
        fs::remove_all(dir);
    }

public:
    // The program file is an ELF file holding `block`, or without a version block.
    void ProgramFileWith(const std::optional<std::vector<std::uint8_t>>& block) {
        test::WriteFile(dir / "program", test::ElfImage(block));
        SetModuleFileNameForTesting((dir / "program").string());
    }

protected:
    void Run(std::function<void()> body) {
        app.body = std::move(body);
        char name[] = "vantrel-bootloader";
        char* argv[] = {name, nullptr};
        app.Run(platform, 1, argv);
    }
    void FromHelpMenu() {
        Run([this] { ShowAboutFromHelpMenu(owner); });
    }
    // The version line of the one box shown.
    std::string VersionLine() const {
        EXPECT_EQ(platform.shown.size(), 1u);
        return platform.shown.empty() ? "<none shown>" : platform.shown.front().versionLine;
    }

    fs::path dir = fs::temp_directory_path() / ("vantrel-about-" + std::to_string(getpid()));
    std::ostringstream ownerOut;
    HeadlessBackend ownerBackend{ownerOut, false};
    CDialogEx owner{*res::FindDialog(res::IDD_BOOTLOADER_DIALOG)};
    AboutPlatform platform;
    ScriptApp app;
};

constexpr std::array<res::VersionString, 3> kStrings = {{
    {"CompanyName", "Corvane"},
    {"ProductVersion", "1.0.0.20"},
    {"ProductName", "Vantrel Bootloader"},
}};

TEST_F(AboutBoxTest, HelpMenuShowsTheProductVersionOfTheStringTable) {
    ProgramFileWith(BlockWith(kStrings));
    FromHelpMenu();
    // The value is formatted with a line break after it; the line is one text line high.
    EXPECT_EQ(VersionLine(), "Version 1.0.0.20\n");
    EXPECT_EQ(platform.shown.front().title, "About Vantrel Bootloader");
    EXPECT_EQ(platform.shown.front().result, kIdOk);
    EXPECT_TRUE(ownerBackend.MessageBoxes().empty());
}

TEST_F(AboutBoxTest, HelpMenuReadsTheProgramsOwnFile) {
    FromHelpMenu();
    EXPECT_EQ(VersionLine(), "Version " + std::string(res::kVersionText) + "\n");
}

TEST_F(AboutBoxTest, SystemMenuLeavesTheVersionLineEmptyOverTheTemplatesText) {
    const auto* about = res::FindDialog(res::IDD_ABOUTBOX);
    ASSERT_NE(about, nullptr);
    bool templateHasVersion = false;
    for (const auto& control : about->controls) {
        if (control.id == res::IDC_VERSION) templateHasVersion = control.text == "Version 1.00";
    }
    EXPECT_TRUE(templateHasVersion);
    ProgramFileWith(BlockWith(kStrings));
    Run([] { ShowAboutFromSystemMenu(); });
    EXPECT_EQ(VersionLine(), "");
    EXPECT_TRUE(ownerBackend.MessageBoxes().empty());
}

// The two ways in from the main window itself: its Help menu and its system menu; during a
// load the Help menu is greyed and the system menu still opens the box.
TEST_F(AboutBoxTest, MainWindowOpensTheBoxFromBothMenus) {
    ProgramFileWith(BlockWith(kStrings));
    bool helpDuringLoad = true;
    bool systemDuringLoad = false;
    Run([&] {
        std::ostringstream out;
        HeadlessBackend backend(out, false);
        Load load(platform::NewSystemSerialDevice(std::cerr), platform::SystemClock(), std::cerr);
        ui::CBootloaderDlg window(load);
        window.Create(backend);
        EXPECT_TRUE(backend.ChooseMenuCommand(res::ID_HELP_ABOUT));
        EXPECT_TRUE(backend.ChooseSystemCommand(res::IDM_ABOUTBOX));
        window.ShowPhase(1);  // a load is connecting
        helpDuringLoad = backend.ChooseMenuCommand(res::ID_HELP_ABOUT);
        systemDuringLoad = backend.ChooseSystemCommand(res::IDM_ABOUTBOX);
        window.ShowPhase(0);
        window.DestroyWindow();
    });
    ASSERT_EQ(platform.shown.size(), 3u);
    EXPECT_EQ(platform.shown[0].versionLine, "Version 1.0.0.20\n");
    EXPECT_EQ(platform.shown[1].versionLine, "");
    EXPECT_EQ(platform.shown[2].versionLine, "");
    EXPECT_FALSE(helpDuringLoad);
    EXPECT_TRUE(systemDuringLoad);
}

struct FailureCase {
    const char* name;
    std::function<void(AboutBoxTest&)> arrange;
    const char* caption;  // null: no message box
    const char* versionLine;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class AboutBoxFailureTest : public AboutBoxTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AboutBoxFailureTest, ShowsItsBoxThenTheAboutBoxAnyway) {
    GetParam().arrange(*this);
    FromHelpMenu();
    EXPECT_EQ(VersionLine(), GetParam().versionLine);
    const auto& boxes = ownerBackend.MessageBoxes();
    if (GetParam().caption == nullptr) {
        EXPECT_TRUE(boxes.empty());
        return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, GetParam().caption);
    EXPECT_EQ(boxes[0].text, "Bootload Error - FAILED");
    EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Information);
}

constexpr std::array<res::VersionString, 2> kWithoutProductVersion = {{
    {"CompanyName", "Corvane"},
    {"FileVersion", "1.0.0.20"},
}};

INSTANTIATE_TEST_SUITE_P(
    Cases, AboutBoxFailureTest,
    ::testing::Values(
        FailureCase{"ProgramFileUnknown",
                    [](AboutBoxTest&) { SetModuleFileNameForTesting(std::string()); },
                    "GetModuleFileName Error", ""},
        FailureCase{"ProgramFileMissing",
                    [](AboutBoxTest&) { SetModuleFileNameForTesting("/nonexistent/vantrel"); },
                    "GetFileVersionInfoSize Error", ""},
        FailureCase{"NoVersionBlock",
                    [](AboutBoxTest& t) { t.ProgramFileWith(std::nullopt); },
                    "GetFileVersionInfoSize Error", ""},
        FailureCase{"NoProductVersion",
                    [](AboutBoxTest& t) { t.ProgramFileWith(BlockWith(kWithoutProductVersion)); },
                    nullptr, "Version "}),
    [](const auto& info) { return std::string(info.param.name); });

// Data exchange runs both ways: into the control when the box opens, back on OK.
TEST(AboutBoxDataExchange, FillsTheVersionLineAndReadsItBackOnOk) {
    std::ostringstream out;
    HeadlessBackend backend(out, false);
    CAboutDlg about;
    about.versionText = "Version 2.0.0.1";
    about.Create(backend);
    EXPECT_EQ(backend.Text(res::IDC_VERSION), "Version 2.0.0.1");
    EXPECT_EQ(backend.FocusId(), kIdOk);
    backend.SetText(res::IDC_VERSION, "edited");
    EXPECT_TRUE(backend.PressKey(vk::kReturn));
    EXPECT_TRUE(backend.Ended());
    EXPECT_EQ(backend.Result(), kIdOk);
    EXPECT_EQ(about.versionText, "edited");
    about.DestroyWindow();
}

TEST_F(AboutBoxTest, AnOverlongProductVersionIsCutToTheLinesSize) {
    const std::string longVersion(300, '7');
    const std::array<res::VersionString, 1> strings = {{{"ProductVersion", longVersion}}};
    ProgramFileWith(BlockWith(strings));
    FromHelpMenu();
    EXPECT_EQ(VersionLine(), "Version " + std::string(255 - 8, '7'));
}

// A copy of the probe program running from a scratch directory: it has said "ready" and waits
// for the word to show its version.
class RunningProgram {
public:
    explicit RunningProgram(const fs::path& file) {
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
            ::execl(file.c_str(), file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        toProgram_ = input[1];
        fromProgram_ = output[0];
        ready_ = ReadAll(std::string_view("ready\n").size()) == "ready\n";
    }
    ~RunningProgram() { Finish(); }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool ready() const { return ready_; }

    // Lets the program go on; all it printed after "ready".
    std::string Finish() {
        if (pid_ <= 0) return {};
        (void)!::write(toProgram_, "go\n", 3);
        ::close(toProgram_);
        std::string printed = ReadAll(SIZE_MAX);
        ::close(fromProgram_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return printed;
    }

private:
    std::string ReadAll(std::size_t most) {
        std::string text;
        char c;
        while (text.size() < most && ::read(fromProgram_, &c, 1) == 1) text.push_back(c);
        return text;
    }

    pid_t pid_ = -1;
    int toProgram_ = -1;
    int fromProgram_ = -1;
    bool ready_ = false;
};

struct RunningFileCase {
    const char* name;
    // What happens to the file while the program runs from it.
    std::function<void(const fs::path& file)> meanwhile;
    bool versionBlockRemoved;
    std::string shown;
};

// What the probe prints when it shows the version of the file it was built as.
const std::string kOwnVersionLine = "version line: Version " + std::string(res::kVersionText) + "\n";

void PrintTo(const RunningFileCase& c, std::ostream* out) { *out << c.name; }

class RunningFileTest : public ::testing::TestWithParam<RunningFileCase> {
protected:
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir = fs::temp_directory_path() / ("vantrel-running-" + std::to_string(getpid()));
};

// Help, About shows the version of the file that runs, read through /proc/self/exe: a newer
// file put in its place or its removal changes nothing; a running file without a version block
// gives the box of the failed size query.
TEST_P(RunningFileTest, HelpMenuShowsTheVersionOfTheFileThatRuns) {
    fs::create_directories(dir);
    const fs::path program = dir / "vantrel-bootloader";
    if (GetParam().versionBlockRemoved) {
        const std::string command = std::string("objcopy --remove-section .vantrel_version '") +
                                    VANTREL_VERSION_PROBE + "' '" + program.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    } else {
        fs::copy_file(VANTREL_VERSION_PROBE, program);
    }
    fs::permissions(program, fs::perms::owner_all);

    RunningProgram running(program);
    ASSERT_TRUE(running.ready());
    GetParam().meanwhile(program);
    EXPECT_EQ(running.Finish(), GetParam().shown);
}

constexpr std::array<res::VersionString, 1> kNewerVersion = {{{"ProductVersion", "9.9.9.9"}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, RunningFileTest,
    ::testing::Values(
        RunningFileCase{"Unchanged", [](const fs::path&) {}, false, kOwnVersionLine},
        // An upgrade in place: a newer file is renamed over the running one, as package tools do.
        RunningFileCase{"ReplacedByANewerFile",
                        [](const fs::path& file) {
                            const fs::path newer = file.string() + ".new";
                            test::WriteFile(newer, test::ElfImage(BlockWith(kNewerVersion)));
                            fs::rename(newer, file);
                        },
                        false, kOwnVersionLine},
        RunningFileCase{"Removed", [](const fs::path& file) { fs::remove(file); }, false,
                        kOwnVersionLine},
        RunningFileCase{"RunningFileWithoutVersionBlock", [](const fs::path&) {}, true,
                        "GetFileVersionInfoSize Error: Bootload Error - FAILED\nversion line: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::ui
