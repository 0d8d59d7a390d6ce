#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dialog/framework.h"
#include "dialog/headless_backend.h"
#include "job/load_job.h"
#include "ui/bootloader_dlg.h"

namespace vantrel::test {

// A worker that signals that it runs and ends at once, leaving the job record as the window
// wrote it.
inline void QuickWorker() {
    SignalWorkerStarted();
    EndLoadWorker();
}

// The main window with its fields in reach and its start of a load counted. Its loads run
// `worker`, by default one that ends at once without touching a port.
class TestBootloaderDlg : public ui::CBootloaderDlg {
public:
    explicit TestBootloaderDlg(WorkerBody worker = QuickWorker) : CBootloaderDlg(worker) {}

    using CBootloaderDlg::blinkCounter;
    using CBootloaderDlg::commandLineRead;
    using CBootloaderDlg::fastLink;
    using CBootloaderDlg::fileCounter;
    using CBootloaderDlg::lastEstimate;
    using CBootloaderDlg::modelArgIndex;
    using CBootloaderDlg::phaseShown;
    using CBootloaderDlg::portArgIndex;
    using CBootloaderDlg::revisionCaption;
    using CBootloaderDlg::unattended;

    int startRequests = 0;

protected:
    void StartLoad() override {
        ++startRequests;
        CBootloaderDlg::StartLoad();
    }
};

// Registers a worker in the job record for the life of the object, as StartLoadWorker does.
class RegisteredWorker {
public:
    RegisteredWorker() { WriteJob(&LoadJob::workerHandle, std::uint64_t{99}); }
    ~RegisteredWorker() { WriteJob(&LoadJob::workerHandle, std::uint64_t{0}); }
    RegisteredWorker(const RegisteredWorker&) = delete;
    RegisteredWorker& operator=(const RegisteredWorker&) = delete;
};

// The application object of a test, whose process was started with `arguments` after the
// program's name. The window reads them through AfxGetApp().
class CommandLineApp : public dialog::CWinApp {
public:
    explicit CommandLineApp(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
        arguments_.insert(arguments_.begin(), "vantrel-bootloader");
        for (auto& argument : arguments_) argv_.push_back(argument.data());
        argv_.push_back(nullptr);
        Run(platform_, static_cast<int>(arguments_.size()), argv_.data());
    }

private:
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    dialog::HeadlessPlatform platform_;
};

}  // namespace vantrel::test
