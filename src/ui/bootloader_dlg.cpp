/*
 * Sets up the main window, filters its keys and commands, and draws the state of a load run by a
 * worker. OnInitDialog binds the controls and starts the start-up timer; later poll ticks feed
 * ShowPhase, ShowProgress and ShowFileInfo from the job record. What is on show also serves as
 * state: phaseShown decides whether the controls are enabled, and the control texts tell whether a
 * file or an estimate is new. Exit and close requests are ignored while LoadRunning holds, and a
 * terminate request stops the load first.
 */
#include "ui/bootloader_dlg.h"

#include <string>
#include <utility>

#include "job/load_job.h"
#include "job/remaining_time.h"
#include "platform/printable_text.h"
#include "platform/serial_ports.h"
#include "platform/stop_signals.h"
#include "res/resource.h"
#include "res/resources.h"
#include "ui/about_dlg.h"

namespace vantrel::ui {
namespace {

using namespace dialog;
using namespace platform;

// A text read back from a control holds at most this many characters.
constexpr std::size_t kReadBackLength = 19;
constexpr std::string_view kMessageCaption = "Vantrel Bootloader";
// Polls on show before the Erasing or Writing text is blanked for one poll.
constexpr int kBlinkPolls = 5;
// The remaining-time text changes only when the estimate has fallen by this much.
constexpr int kEstimateStepSeconds = 5;

// A value outside the enumeration reads as Ready, and IsLoadPhase treats it as idle to match.
std::string_view PhaseText(int phase) {
    switch (static_cast<LoadPhase>(phase)) {
        case LoadPhase::Connecting: return " Connecting...";
        case LoadPhase::Erasing: return " Erasing...";
        case LoadPhase::Writing: return " Writing...";
        case LoadPhase::CompletedLoaderOnly:
        case LoadPhase::Completed: return " Completed";
        case LoadPhase::Ready: break;
    }
    return " Ready";
}

bool IsLoadPhase(int phase) {
    switch (static_cast<LoadPhase>(phase)) {
        case LoadPhase::Connecting:
        case LoadPhase::Erasing:
        case LoadPhase::Writing:
        case LoadPhase::CompletedLoaderOnly:
        case LoadPhase::Completed: return true;
        case LoadPhase::Ready: break;
    }
    return false;
}

}  // namespace

CBootloaderDlg::CBootloaderDlg(Load& load, WorkerBody worker,
                               platform::SerialDeviceSource& devices)
    : CDialogEx(*res::FindDialog(res::IDD_BOOTLOADER_DIALOG)),
      icon(res::FindIcon(res::IDR_MAINFRAME)),
      load_(load),
      devices_(devices),
      worker_(std::move(worker)) {}

CBootloaderDlg::~CBootloaderDlg() = default;

const MessageMap& CBootloaderDlg::GetMessageMap() const {
    using D = CBootloaderDlg;
    static const MessageMap map = {
        OnSysCommandMessage(&D::OnSysCommand),
        OnMessage(MessageKind::Paint, &D::OnPaint),
        OnQueryDragIconMessage(&D::OnQueryDragIcon),
        OnCommand(res::ID_FILE_EXIT, &D::OnFileExit),
        OnCommand(res::ID_HELP_ABOUT, &D::OnHelpAbout),
        OnTimerMessage(&D::OnTimer),
        OnMessage(MessageKind::Destroy, &D::OnDestroy),
        OnClicked(res::IDC_START, &D::OnBnClickedStart),
        OnMessage(MessageKind::Close, &D::OnClose),
        OnMessage(MessageKind::Terminate, &D::OnTerminate),
    };
    return map;
}

bool CBootloaderDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    if (CSystemMenu* systemMenu = GetSystemMenu()) {
        std::string_view about = res::LoadString(res::IDS_ABOUTBOX);
        if (!about.empty()) {
            systemMenu->AppendSeparator();
            systemMenu->AppendItem(res::IDM_ABOUTBOX, about);
        }
    }

    SetIcon(icon, true);
    SetIcon(icon, false);

    revisionCaption.fill('\0');
    // Stays 1 for a load started from the command line, whose successful end then closes the
    // dialog; OperatorStart sets it to 0.
    unattended = 1;

    // These pointers must be set before UpdateControls and ClearProgress below, which use them
    // without a check.
    portList = static_cast<CComboBox*>(GetDlgItem(res::IDC_PORT_LIST));
    startButton = GetDlgItem(res::IDC_START);
    progressBar = static_cast<CProgressCtrl*>(GetDlgItem(res::IDC_PROGRESS));
    remainingTimeText = GetDlgItem(res::IDC_REMAINING_TIME);
    fileCounterText = GetDlgItem(res::IDC_FILE_COUNTER);
    currentFileText = GetDlgItem(res::IDC_CURRENT_FILE);
    fileSizeText = GetDlgItem(res::IDC_FILE_SIZE);
    statusLine = GetDlgItem(res::IDC_STATUS);

    phaseShown = static_cast<int>(LoadPhase::Ready);
    statusLine->SetWindowText(PhaseText(phaseShown));
    UpdateControls();

    while (portList->GetCount() > 0) portList->DeleteString(0);
    // Each port present says which device it is; every entry begins with its COM name, so
    // typing a name and the index of the selection work as on a list of bare names.
    const auto labels = PresentPortLabels(devices_);
    // COM n is expected at index n - 1: ApplyPortArgument selects port - 1, and the load is given
    // the index, so COM3 goes out as 2.
    for (int port = 1; port <= kPortCount; ++port) {
        std::string text = "COM" + std::to_string(port);
        if (auto label = labels.find(static_cast<unsigned>(port)); label != labels.end()) {
            text += "  " + label->second;
        }
        portList->AddString(text);
    }
    portList->SetCurSel(0);

    ClearProgress();

    fastLink = 1;
    portArgIndex = 0;
    modelArgIndex = 0;

    load_.resetJob(0);

    // Started last, so the command line, which can start a load or end the dialog, is handled from
    // a timer tick once the controls and the job are ready.
    SetTimer(kStartupTimer, kTimerPeriodMs);
    return true;
}

// Returning true consumes the key before the dialog's default handling sees it. Enter acts only on
// the Start button, and Up and Down pass only in the port list; Escape, Left and Right are
// swallowed everywhere.
bool CBootloaderDlg::PreTranslateMessage(const Message& message) {
    if (message.kind == MessageKind::KeyDown) {
        int focus = GetFocusId();
        switch (message.wParam) {
            case vk::kReturn:
                if (focus == res::IDC_START) OperatorStart();
                return true;
            case vk::kCancel:
            case vk::kEscape:
            case vk::kLeft:
            case vk::kRight:
                return true;
            case vk::kUp:
            case vk::kDown:
                if (focus != res::IDC_PORT_LIST) return true;
                break;
            default:
                break;
        }
    }
    return CDialogEx::PreTranslateMessage(message);
}

// Left empty so that the default OK command does not end the dialog.
void CBootloaderDlg::OnOK() {}

void CBootloaderDlg::OnTimer(unsigned id) {
    if (id == kStartupTimer) OnStartupTimer();
    if (id == kPollTimer) OnPollTimer();
    CDialogEx::OnTimer(id);
}

bool CBootloaderDlg::WorkerRegistered() const {
    return ReadJob(load_.job(), &LoadJob::workerHandle) != 0;
}

void CBootloaderDlg::ShowMessage(std::string_view text, MessageBoxIcon messageIcon,
                                 std::string_view detail) {
    MessageBox(platform::Printable(text, true), kMessageCaption, messageIcon,
               platform::Printable(detail));
}

// The worker's handle alone is not enough: the worker may have ended while its outcome still waits
// for a poll, and closing then would lose the message.
bool CBootloaderDlg::LoadRunning() const {
    return loadPending_ || phaseShown != static_cast<int>(LoadPhase::Ready) || WorkerRegistered();
}

void CBootloaderDlg::OnClose() {
    if (LoadRunning()) return;
    CDialogEx::OnClose();
}

void CBootloaderDlg::OnTerminate() {
    terminating_ = true;
    if (LoadRunning() || loadPending_) {
        // The worker ends at its next step with Aborted; the poll reports it, resets the job
        // (closing the port) and then ends the dialog.
        load_.requestStop(platform::StopSignals::FirstName());
        return;
    }
    EndDialog(0);
}

// The About box from the system menu shows no version line; it stays available during a load.
void CBootloaderDlg::OnSysCommand(unsigned command, std::intptr_t lParam) {
    // Windows uses the low four bits of a system command itself, so they are masked off before
    // comparing: 0x0013 counts as 0x0010.
    if ((command & 0xFFF0u) == res::IDM_ABOUTBOX) {
        ShowAboutFromSystemMenu();
    } else {
        CDialogEx::OnSysCommand(command, lParam);
    }
}

void CBootloaderDlg::OnHelpAbout() { ShowAboutFromHelpMenu(*this); }

void CBootloaderDlg::OnFileExit() {
    if (LoadRunning()) return;
    EndDialog(0);
}

void CBootloaderDlg::OnDestroy() {
    CDialogEx::OnDestroy();
    // The window's load ends with the window: no worker goes on after it.
    load_.waitForWorkerEnd();
}

void CBootloaderDlg::OnPaint() {
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    auto surface = BeginPaint();
    if (!surface) return;
    SendMessage({MessageKind::IconEraseBkgnd, reinterpret_cast<std::uintptr_t>(surface.get())});
    int iconWidth = GetSystemIconWidth();
    int iconHeight = GetSystemIconHeight();
    ClientSize client = GetClientRect();
    int x = (client.width - iconWidth + 1) / 2;
    int y = (client.height - iconHeight + 1) / 2;
    surface->DrawIcon(x, y, *icon);
}

const IconResource* CBootloaderDlg::OnQueryDragIcon() { return icon; }

void CBootloaderDlg::ShowPhase(int phase) {
    if (phase != phaseShown) {
        phaseShown = phase;
        statusLine->SetWindowText(PhaseText(phase));
    } else if (phase == static_cast<int>(LoadPhase::Erasing) ||
               phase == static_cast<int>(LoadPhase::Writing)) {
        // The counter rises by one on each poll that finds the phase unchanged. At 5 the division
        // gives 1 and the text is blanked; the next poll finds it empty, restores it and counts 1,
        // so one poll in six is blank. A phase change does not reset the counter.
        if (blinkCounter / kBlinkPolls == 1) {
            statusLine->SetWindowText("");
            blinkCounter = 0;
        } else {
            if (statusLine->GetWindowText(kReadBackLength).empty()) {
                statusLine->SetWindowText(PhaseText(phase));
            }
            ++blinkCounter;
        }
    }
    UpdateControls();
}

void CBootloaderDlg::UpdateControls() {
    bool idle = !IsLoadPhase(phaseShown);
    CMenuBar* menu = GetMenu();
    menu->EnablePopup(0, idle);
    menu->EnablePopup(1, idle);
    // A changed popup state shows in the menu bar only after a redraw.
    DrawMenuBar();
    portList->EnableWindow(idle);
    startButton->EnableWindow(idle);
    progressBar->EnableWindow(idle);
}

void CBootloaderDlg::ShowProgress(int bytesSent, int fileSize) {
    progressBar->SetRange32(0, fileSize);
    int position = bytesSent > fileSize ? fileSize : bytesSent;
    progressBar->SetPos(position);
    if (fileSize == 0) {
        remainingTimeText->SetWindowText("");
        return;
    }
    if (position <= 0) return;
    int rate = fastLink == 1 ? kFastBytesPerSecond : kNormalBytesPerSecond;
    int estimate = RemainingSeconds(position, fileSize, rate);
    if (!remainingTimeText->GetWindowText(kReadBackLength).empty()) {
        // An estimate that rises, or falls by less than the step, leaves the text alone, so the
        // time shown does not climb within a file. After 55 has been recorded, 51 is ignored and
        // 50 updates the text.
        if (lastEstimate - estimate < kEstimateStepSeconds) return;
        lastEstimate = estimate;
    } else {
        // The first text of a file measures its next step from the whole file's estimate, not from
        // the one shown: with 60 for the whole file and 58 shown first, the next change comes at
        // 55.
        lastEstimate = RemainingSeconds(0, fileSize, rate);
    }
    remainingTimeText->SetWindowText(RemainingTimeText(estimate));
}

void CBootloaderDlg::ShowFileInfo(std::string_view name, int fileSize, int fileTotal) {
    // An empty name means no file, and blanks the display without touching fileCounter, which
    // StartLoad sets back to 0.
    if (name.empty()) {
        progressBar->SetRange32(0, 0);
        progressBar->SetPos(0);
        remainingTimeText->SetWindowText("");
        fileCounterText->SetWindowText("");
        currentFileText->SetWindowText("");
        fileSizeText->SetWindowText("");
        return;
    }
    // The whole name is compared, however long, so that a long name is counted once.
    const std::string shown = platform::Printable(name);
    // The name is compared in its displayed form; a raw name that Printable alters would never
    // match and would be counted again at each poll.
    if (currentFileText->GetWindowText() == shown) return;
    // An empty time text makes ShowProgress begin a new estimate. PollJob calls ShowProgress
    // first, so a time drawn for the new file in this same poll is wiped and returns at a later
    // one.
    remainingTimeText->SetWindowText("");
    ++fileCounter;
    currentFileText->SetWindowText(shown);
    fileSizeText->SetWindowText(std::to_string(fileSize));
    fileCounterText->SetWindowText(std::to_string(fileCounter) + " / " + std::to_string(fileTotal));
}

// Emptying the file name also makes the next load's first file count as new, even if it has the
// same name as the last one shown.
void CBootloaderDlg::ClearProgress() {
    progressBar->SetRange32(0, 0);
    progressBar->SetPos(0);
    remainingTimeText->SetWindowText("");
    ShowFileInfo("", 0, 0);
}

}  // namespace vantrel::ui
