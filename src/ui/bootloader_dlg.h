#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialog/framework.h"
#include "job/load_job.h"
#include "load/load.h"
#include "platform/serial_ports.h"
#include "sequence/load_sequence.h"

namespace vantrel::ui {

// The main window: the port list, the Start button and the display of a running load.
class CBootloaderDlg : public dialog::CDialogEx {
public:
    // The window drives `load`, which outlives it; `worker` is the body of the load worker
    // that each start runs.
    // The port list names the devices of `devices` (the system's list by default).
    explicit CBootloaderDlg(Load& load, WorkerBody worker = LoadWorkerMain,
                            platform::SerialDeviceSource& devices = platform::SystemSerialDevices());
    ~CBootloaderDlg() override;

    // The display of a load, fed by the poll of the job record.
    void ShowPhase(int phase);
    void UpdateControls();
    void ShowProgress(int bytesSent, int fileSize);
    void ShowFileInfo(std::string_view name, int fileSize, int fileTotal);
    void ClearProgress();

protected:
    const dialog::MessageMap& GetMessageMap() const override;
    bool PreTranslateMessage(const dialog::Message& message) override;
    bool OnInitDialog() override;
    void OnOK() override;

    static constexpr unsigned kStartupTimer = 1;
    static constexpr unsigned kPollTimer = 2;
    static constexpr int kTimerPeriodMs = 200;

    // Starts a load from the window's parameters. A start request while a worker is
    // registered, or while the last load's outcome is still to be reported, starts nothing.
    virtual void StartLoad();

    // The command line, read once at the start-up timer's tick.
    void ParseCommandLine();
    bool ApplyPortArgument();
    void ApplyRevisionArgument();
    void CollectLoadParameters();

    // One poll of the job record: true when the load is over and the window returns to
    // Ready; false to poll again, or when the dialog has been ended.
    bool PollJob();

    void OnPaint();
    const dialog::IconResource* OnQueryDragIcon();
    void OnSysCommand(unsigned command, std::intptr_t lParam);
    void OnHelpAbout();
    void OnFileExit();
    void OnTimer(unsigned id);
    void OnDestroy();
    void OnBnClickedStart();
    void OnClose();
    // The process is asked to end: a running load is stopped and reported, then the dialog
    // ends; with no load the dialog ends at once, as on Exit.
    void OnTerminate();

    // True from a start until the end of the load: while a worker is registered, the status
    // line shows a phase other than Ready, or the last load's outcome is still to be reported.
    bool LoadRunning() const;
    bool WorkerRegistered() const;

    // A message box of the window with its caption and an OK button; a window shows `detail`,
    // the cause in one line, below the text.
    void ShowMessage(std::string_view text, dialog::MessageBoxIcon icon,
                     std::string_view detail = {});

    int unattended = 0;
    std::array<char, 64> revisionCaption{};
    int phaseShown = 0;
    int fileCounter = 0;
    int blinkCounter = 0;
    int lastEstimate = 0;
    const dialog::IconResource* icon = nullptr;
    dialog::CComboBox* portList = nullptr;
    dialog::CWnd* startButton = nullptr;
    dialog::CProgressCtrl* progressBar = nullptr;
    dialog::CWnd* currentFileText = nullptr;
    dialog::CWnd* fileSizeText = nullptr;
    dialog::CWnd* fileCounterText = nullptr;
    dialog::CWnd* remainingTimeText = nullptr;
    dialog::CWnd* statusLine = nullptr;
    int fastLink = 0;
    int portArgIndex = 0;
    int modelArgIndex = 0;
    // Set once the start-up timer's tick has read the command line.
    bool commandLineRead = false;

private:
    // A start by the operator (the Start button, or Enter on it): held back until the
    // command line has been read, and while a worker is registered.
    void OperatorStart();
    void OnStartupTimer();
    void OnPollTimer();

    // The command line: argument 0 is the program, N counts the arguments after it.
    int ArgumentCount() const { return static_cast<int>(arguments_.size()) - 1; }
    const std::string& Argument(int index) const {
        return arguments_.at(static_cast<std::size_t>(index));
    }
    // Argument 1 begins with Q or q: the fast form.
    bool FastForm() const;

    Load& load_;
    platform::SerialDeviceSource& devices_;
    WorkerBody worker_;
    std::vector<std::string> arguments_{std::string()};
    // From a start until the poll that ends the load has returned the window to Ready: the
    // worker may have ended, but its outcome is not yet reported nor the record reset.
    bool loadPending_ = false;
    // Set by a request to end the process: the dialog ends once the load has been reported.
    bool terminating_ = false;
};

}  // namespace vantrel::ui
