// The poll of a running load: the job record into the display every 200 ms, and the outcome
// into a message box, the exit status and the end of the dialog.
#include <string>

#include "job/load_job.h"
#include "job/load_outcome.h"
#include "sequence/load_sequence.h"
#include "ui/bootloader_dlg.h"
#include "ui/exit_status.h"

namespace vantrel::ui {

using namespace dialog;
using namespace platform;

void CBootloaderDlg::OnPollTimer() {
    KillTimer(kPollTimer);
    if (!PollJob()) {
        SetTimer(kPollTimer, kTimerPeriodMs);
        return;
    }
    loadPending_ = false;
    if (phaseShown != static_cast<int>(LoadPhase::Ready)) {
        phaseShown = static_cast<int>(LoadPhase::Ready);
        statusLine->SetWindowText(" Ready");
    }
    UpdateControls();
    ClearProgress();
    portList->SetFocus();
    load_.resetJob(static_cast<PortIndex>(DecimalToInt(std::to_string(portList->GetCurSel()))));
    if (terminating_) EndDialog(0);
}

bool CBootloaderDlg::PollJob() {
    LoadPhase phase = ReadJob(load_.job(), &LoadJob::phase);
    const LoadResult result = ReadJob(load_.job(), &LoadJob::result);
    // The worker writes its last phase before its result: a result read after the phase may
    // belong to a later phase (a stopped load ends in Writing), which a second read then shows.
    if (result != LoadResult::NoError) phase = ReadJob(load_.job(), &LoadJob::phase);
    const std::int32_t bytesSent = ReadJob(load_.job(), &LoadJob::bytesSent);
    const std::string fileName = ReadJob(load_.job(), &LoadJob::currentFile);
    const std::int32_t fileSize = ReadJob(load_.job(), &LoadJob::fileSize);
    const std::int32_t fileTotal = ReadJob(load_.job(), &LoadJob::fileTotal);
    // Written before the result, as the phase is.
    const std::string detail = ReadJob(load_.job(), &LoadJob::failureDetail);

    ShowPhase(static_cast<int>(phase));
    ShowProgress(bytesSent, fileSize);
    ShowFileInfo(fileName, fileSize, fileTotal);

    // A failure is shown, with its cause where the load knows it, then the record's result is
    // cleared for the next load.
    auto reportAndReset = [this, &detail](std::string_view text, MessageBoxIcon messageIcon) {
        ShowMessage(text, messageIcon, detail);
        SetLoadResult(load_.job(), LoadResult::NoError);
        return true;
    };

    const auto outcome = DescribeOutcome(static_cast<LoadPhase>(phaseShown), result, fileName);
    switch (outcome.kind) {
        case OutcomeKind::Running:
            return false;
        case OutcomeKind::Warning:
            return reportAndReset(outcome.text, MessageBoxIcon::Warning);
        case OutcomeKind::Error:
            return reportAndReset(outcome.text, MessageBoxIcon::Error);
        case OutcomeKind::Maintenance:
            // The instrument cannot be loaded from here: the dialog ends.
            ShowMessage(outcome.text, MessageBoxIcon::Error);
            EndDialog(0);
            return false;
        case OutcomeKind::Completed:
            exitStatus = 0;
            if (static_cast<LoadPhase>(phaseShown) == LoadPhase::CompletedLoaderOnly) {
                if (unattended == 1) {
                    EndDialog(0);
                    return false;
                }
                ShowMessage(outcome.text, MessageBoxIcon::Information);
                return true;
            }
            ShowMessage(outcome.text, MessageBoxIcon::Information);
            if (unattended == 1) {
                EndDialog(0);
                return false;
            }
            return true;
        case OutcomeKind::Cleared:
            break;
    }
    ClearProgress();
    SetLoadResult(load_.job(), LoadResult::NoError);
    return true;
}

}  // namespace vantrel::ui
