#pragma once

#include <cstdint>

#include "job/load_job.h"
#include "ui/bootloader_dlg.h"

namespace vantrel::test {

// The main window with its fields in reach and its start of a load counted.
class TestBootloaderDlg : public ui::CBootloaderDlg {
public:
    using CBootloaderDlg::blinkCounter;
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

}  // namespace vantrel::test
