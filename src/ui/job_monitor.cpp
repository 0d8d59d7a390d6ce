// The poll of a running load: the job record into the display every 200 ms, and the outcome
// into a message box, the exit status and the end of the dialog.
#include <string>

#include "job/load_job.h"
#include "sequence/load_sequence.h"
#include "ui/bootloader_dlg.h"
#include "ui/exit_status.h"

namespace vantrel::ui {
namespace {

using namespace platform;

constexpr std::string_view kNoCommunications = "\nCannot initialise communications with test-set";
constexpr std::string_view kCompleted = "Bootload Completed";
constexpr std::string_view kAllFilesSent = "\n\nAll files successfully sent to test-set";

std::string Joined(std::string_view first, std::string_view second, std::string_view third = {}) {
    std::string text(first);
    text.append(second).append(third);
    return text;
}

}  // namespace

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
    ResetJob(static_cast<PortIndex>(DecimalToInt(std::to_string(portList->GetCurSel()))));
    if (terminating_) EndDialog(0);
}

bool CBootloaderDlg::PollJob() {
    const LoadPhase phase = ReadJob(&LoadJob::phase);
    const LoadResult result = ReadJob(&LoadJob::result);
    const std::int32_t bytesSent = ReadJob(&LoadJob::bytesSent);
    const std::string fileName = ReadJob(&LoadJob::currentFile);
    const std::int32_t fileSize = ReadJob(&LoadJob::fileSize);
    const std::int32_t fileTotal = ReadJob(&LoadJob::fileTotal);

    ShowPhase(static_cast<int>(phase));
    ShowProgress(bytesSent, fileSize);
    ShowFileInfo(fileName, fileSize, fileTotal);

    // A failure is shown, then the record's result is cleared for the next load.
    auto reportAndReset = [this](std::string_view text, MessageBoxIcon messageIcon) {
        ShowMessage(text, messageIcon);
        SetLoadResult(LoadResult::NoError);
        return true;
    };

    switch (static_cast<LoadPhase>(phaseShown)) {
        case LoadPhase::Connecting:
            switch (result) {
                case LoadResult::NoError:
                    return false;
                case LoadResult::Aborted:
                    return reportAndReset(
                        Joined("COM Port Error - ABORTED (COM port open error)", kNoCommunications),
                        MessageBoxIcon::Warning);
                case LoadResult::TimedOut:
                    return reportAndReset(Joined("COM Port Error - TIMED OUT", kNoCommunications),
                                          MessageBoxIcon::Warning);
                case LoadResult::FileMissing:
                    return reportAndReset(
                        Joined("Bootload File Error", "\nPlease check the file or directory.",
                               kNoCommunications),
                        MessageBoxIcon::Warning);
                case LoadResult::MaintenanceState:
                    // The instrument cannot be loaded from here: the dialog ends.
                    ShowMessage(Joined("Vantrel state is the maintenance mode.", kNoCommunications),
                                MessageBoxIcon::Error);
                    EndDialog(0);
                    return false;
                case LoadResult::ChecksumFailed:
                case LoadResult::Failed:
                    break;
            }
            return reportAndReset(Joined("COM Port Error - FAILED", kNoCommunications),
                                  MessageBoxIcon::Warning);

        case LoadPhase::Erasing:
            if (result == LoadResult::NoError) return false;
            return reportAndReset(result == LoadResult::TimedOut
                                      ? "Bootload Erase Error - TIMED OUT"
                                      : "Bootload Erase Error - FAILED",
                                  MessageBoxIcon::Error);

        case LoadPhase::Writing:
            switch (result) {
                case LoadResult::NoError:
                    return false;
                case LoadResult::Aborted:
                    return reportAndReset("Bootload Error - ABORTED", MessageBoxIcon::Error);
                case LoadResult::TimedOut:
                    return reportAndReset("Bootload Error - TIMED OUT", MessageBoxIcon::Error);
                case LoadResult::ChecksumFailed:
                    return reportAndReset("Bootload Error - CHECKSUM FAILED",
                                          MessageBoxIcon::Error);
                case LoadResult::FileMissing:
                    return reportAndReset(fileName + " file does not exist in specified directory",
                                          MessageBoxIcon::Error);
                case LoadResult::MaintenanceState:
                case LoadResult::Failed:
                    break;
            }
            return reportAndReset("Bootload Error - FAILED", MessageBoxIcon::Error);

        case LoadPhase::CompletedLoaderOnly:
            exitStatus = 0;
            if (unattended == 1) {
                EndDialog(0);
                return false;
            }
            ShowMessage(Joined(kCompleted, kAllFilesSent), MessageBoxIcon::Information);
            return true;

        case LoadPhase::Completed:
            exitStatus = 0;
            ShowMessage(Joined(kCompleted, kAllFilesSent), MessageBoxIcon::Information);
            if (unattended == 1) {
                EndDialog(0);
                return false;
            }
            return true;

        case LoadPhase::Ready:
            break;
    }
    ClearProgress();
    SetLoadResult(LoadResult::NoError);
    return true;
}

}  // namespace vantrel::ui
