#pragma once

#include <array>
#include <string_view>

#include "platform/dialog/framework.h"

namespace vantrel::ui {

// The main window: the port list, the Start button and the display of a running load.
class CBootloaderDlg : public platform::CDialogEx {
public:
    CBootloaderDlg();
    ~CBootloaderDlg() override;

    // The display of a load, fed by the poll of the job record.
    void ShowPhase(int phase);
    void UpdateControls();
    void ShowProgress(int bytesSent, int fileSize);
    void ShowFileInfo(std::string_view name, int fileSize, int fileTotal);
    void ClearProgress();

protected:
    const platform::MessageMap& GetMessageMap() const override;
    bool PreTranslateMessage(const platform::Message& message) override;
    bool OnInitDialog() override;
    void OnOK() override;

    // Starts a load from the window's parameters. A start request while a worker is
    // registered starts nothing.
    virtual void StartLoad();

    void OnPaint();
    const platform::IconResource* OnQueryDragIcon();
    void OnFileExit();
    void OnDestroy();
    void OnBnClickedStart();
    void OnClose();

    // True from a start until the end of the load: while a worker is registered or the
    // status line shows a phase other than Ready.
    bool LoadRunning() const;

    int unattended = 0;
    std::array<char, 64> revisionCaption{};
    int phaseShown = 0;
    int fileCounter = 0;
    int blinkCounter = 0;
    int lastEstimate = 0;
    const platform::IconResource* icon = nullptr;
    platform::CComboBox* portList = nullptr;
    platform::CWnd* startButton = nullptr;
    platform::CProgressCtrl* progressBar = nullptr;
    platform::CWnd* currentFileText = nullptr;
    platform::CWnd* fileSizeText = nullptr;
    platform::CWnd* fileCounterText = nullptr;
    platform::CWnd* remainingTimeText = nullptr;
    platform::CWnd* statusLine = nullptr;
    int fastLink = 0;
    int portArgIndex = 0;
    int modelArgIndex = 0;
};

}  // namespace vantrel::ui
