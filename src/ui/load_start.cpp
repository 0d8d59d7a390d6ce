// The start of a load: the command line read once at start-up, and every start, from the
// command line or by the operator, with the parameters the load worker reads.
#include <algorithm>
#include <string>

#include "job/load_job.h"
#include "sequence/load_sequence.h"
#include "ui/bootloader_dlg.h"

namespace vantrel::ui {
namespace {

using namespace dialog;
using namespace platform;

// A port argument is the COM number 1 to 256, in at most 15 printable ASCII characters.
constexpr std::size_t kMaxPortArgumentLength = 15;
// The model keyword of a load started from a window opened without arguments.
constexpr std::string_view kInteractiveModel = "ALLK6M";
// Slot 1 of the fast form without a revision.
constexpr std::string_view kInteractiveFirstSlot = "Q";
constexpr std::int32_t kFastFormArgumentCount = 4;
constexpr std::int32_t kPlainFormArgumentCount = 3;

constexpr std::string_view kTitle = "Vantrel Bootloader";

bool IsPrintableAscii(char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

void CBootloaderDlg::OnStartupTimer() {
    KillTimer(kStartupTimer);
    arguments_.clear();
    if (CWinApp* app = AfxGetApp(); app != nullptr && app->Arguments() != nullptr) {
        for (int index = 0; index < app->ArgumentCount(); ++index) {
            arguments_.emplace_back(app->Arguments()[index]);
        }
    }
    if (arguments_.empty()) arguments_.emplace_back();

    ParseCommandLine();
    commandLineRead = true;

    std::string_view caption(
        revisionCaption.data(),
        std::find(revisionCaption.begin(), revisionCaption.end(), '\0') - revisionCaption.begin());
    if (!caption.empty()) {
        SetWindowText(std::string(kTitle) + "(" + std::string(caption) + ")");
    }
}

bool CBootloaderDlg::FastForm() const {
    const std::string& first = Argument(1);
    return !first.empty() && (first[0] == 'Q' || first[0] == 'q');
}

void CBootloaderDlg::ParseCommandLine() {
    const int count = ArgumentCount();
    if (count == 0) {
        fastLink = 1;
        portArgIndex = 2;
        modelArgIndex = 3;
        return;
    }
    const bool fastForm = FastForm();
    // The first argument of the fast form and the model keyword go into argument slots as
    // typed; one that does not fit a slot is refused rather than cut short.
    const int modelIndex = fastForm ? 3 : 2;
    const bool refused = count < modelIndex || (fastForm && Argument(1).size() > kMaxTextLength) ||
                         Argument(modelIndex).size() > kMaxTextLength;
    if (refused) {
        ShowMessage("Parameters are incorrect.", MessageBoxIcon::Error);
        EndDialog(0);
        return;
    }
    fastLink = fastForm ? 1 : 0;
    portArgIndex = fastForm ? 2 : 1;
    modelArgIndex = modelIndex;
    if (ApplyPortArgument()) StartLoad();
}

bool CBootloaderDlg::ApplyPortArgument() {
    const std::string& argument = Argument(portArgIndex);
    bool valid = argument.size() <= kMaxPortArgumentLength &&
                 std::all_of(argument.begin(), argument.end(), IsPrintableAscii);
    int port = 0;
    if (valid) {
        port = DecimalToInt(argument);
        valid = port >= 1 && port <= kPortCount;
    }
    portList->SetCurSel(valid ? port - 1 : 0);
    if (valid) return true;
    ShowMessage(std::string("Input Value Error") + "\nPlease check the input value.",
                MessageBoxIcon::Warning);
    portList->SetFocus();
    return false;
}

void CBootloaderDlg::ApplyRevisionArgument() {
    revisionCaption.fill('\0');
    if (ArgumentCount() == 0) {
        SetRevision(load_.job(), "");
        return;
    }
    std::string_view revision = RevisionNamedBy(Argument(1));
    SetRevision(load_.job(), revision);
    std::copy(revision.begin(), revision.end(), revisionCaption.begin());
}

void CBootloaderDlg::CollectLoadParameters() {
    ApplyRevisionArgument();
    SetArgumentSlot(load_.job(), portArgIndex, std::to_string(portList->GetCurSel()));
    if (ArgumentCount() == 0) {
        WriteJob(load_.job(), &LoadJob::argumentCount, kFastFormArgumentCount);
        SetArgumentSlot(load_.job(), 1, kInteractiveFirstSlot);
        SetArgumentSlot(load_.job(), modelArgIndex, kInteractiveModel);
    } else if (FastForm()) {
        WriteJob(load_.job(), &LoadJob::argumentCount, kFastFormArgumentCount);
        SetArgumentSlot(load_.job(), 1, Argument(1));
        SetArgumentSlot(load_.job(), modelArgIndex, Argument(modelArgIndex));
    } else {
        WriteJob(load_.job(), &LoadJob::argumentCount, kPlainFormArgumentCount);
        SetArgumentSlot(load_.job(), modelArgIndex, Argument(modelArgIndex));
    }
}

void CBootloaderDlg::StartLoad() {
    if (WorkerRegistered() || loadPending_) return;
    loadPending_ = true;
    WriteJob(load_.job(), &LoadJob::phase, LoadPhase::Connecting);
    ClearProgress();
    fileCounter = 0;
    blinkCounter = 0;
    lastEstimate = 0;
    CollectLoadParameters();
    load_.startWorker(worker_);
    SetTimer(kPollTimer, kTimerPeriodMs);
}

void CBootloaderDlg::OperatorStart() {
    if (!commandLineRead || WorkerRegistered() || loadPending_) return;
    unattended = 0;
    StartLoad();
}

void CBootloaderDlg::OnBnClickedStart() { OperatorStart(); }

}  // namespace vantrel::ui
