#include "app/bootloader_app.h"

#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "app/information_options.h"
#include "load/load.h"
#include "platform/desktop_services.h"
#include "platform/serial_device.h"
#include "platform/single_instance.h"
#include "record/recorded_load.h"
#include "ui/bootloader_dlg.h"
#include "ui/exit_status.h"

namespace vantrel::app {
namespace {

// The single-instance lock, and the title of the window that a later copy brings forward.
constexpr std::string_view kInstanceName = "Vantrel Bootloader";
constexpr std::string_view kWindowTitle = "Vantrel Bootloader";
constexpr std::string_view kRegistryKey = "Local AppWizard-Generated Applications";
constexpr std::string_view kAnotherCopyRuns =
    "another copy is already running; this one ends without a load";

}  // namespace

bool CBootloaderApp::InitInstance() {
    platform::InitCommonControls(platform::kCommonControlsWin95Classes);
    CWinApp::InitInstance();
    platform::RegisterForRestart(platform::kRestartManagerRestartOnly);
    platform::EnableControlContainer();
    auto shellManager = std::make_unique<platform::ShellManager>();
    platform::SetRegistryKey(kRegistryKey);

    exitStatus = -1;

    {
        platform::SingleInstance instance(kInstanceName);
        if (!instance.Diagnostic().empty()) {
            std::cerr << "vantrel-bootloader: " << instance.Diagnostic() << '\n';
        }
        switch (instance.state()) {
            case platform::SingleInstance::State::Failed:
                break;
            case platform::SingleInstance::State::Second:
                // A later copy opens no window and never reads its arguments. It says why it
                // ends: headless, no window of the first copy comes forward to show it.
                std::cerr << "vantrel-bootloader: " << kAnotherCopyRuns << '\n';
                instance.AskToBringForward(kWindowTitle);
                break;
            case platform::SingleInstance::State::First:
                instance.AnswerLaterCopies(
                    [&platform = Platform()](const std::string& title) { platform.BringForward(title); });
                RunMainWindow();
                break;
        }
    }

    shellManager.reset();
    return false;
}

int CBootloaderApp::ExitInstance() { return exitStatus; }

void CBootloaderApp::RunMainWindow() {
    // With no display and no arguments the window would wait for an operator who is not there.
    if (ArgumentCount() <= 1 && !Platform().HasOperator()) {
        std::cerr << kUsage;
        return;
    }
    // The window's load, on the system's serial device; every load leaves its record.
    Load load(platform::NewSystemSerialDevice(std::cerr), clock_, std::cerr);
    ui::CBootloaderDlg dialog(
        load, [](LoadContext& run) { record::RecordedLoadWorkerMain(run, std::cerr); });
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
}

}  // namespace vantrel::app
