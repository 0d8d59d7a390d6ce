#pragma once

#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "dialog/framework.h"
#include "dialog/headless_backend.h"
#include "job/load_job.h"
#include "load/load.h"
#include "platform/clock.h"
#include "platform/posix_serial_device.h"
#include "platform/serial_ports.h"
#include "ui/bootloader_dlg.h"

namespace vantrel::test {

// A worker that signals that it runs and ends at once, leaving the job record as the window
// wrote it.
inline void QuickWorker(LoadContext& load) {
    SignalWorkerStarted(load.job);
    EndLoadWorker(load.job);
}

// The load of a test's window, as the program makes it: on the system's serial device (the
// test links its COM port to a pty), numbering the ports by `devices`, saying what it has to
// say on std::cerr.
class WindowLoad {
protected:
    // Windows numbers its ports itself: `devices` is for the POSIX device's numbering.
    WindowLoad(platform::Clock& clock, [[maybe_unused]] platform::SerialDeviceSource& devices)
#ifdef _WIN32
        : ownLoad_(platform::NewSystemSerialDevice(std::cerr), clock, std::cerr) {}
#else
        : ownLoad_(std::make_unique<platform::PosixSerialDevice>(std::cerr, devices), clock,
                   std::cerr) {}
#endif

    Load ownLoad_;
};

// The main window with its fields in reach and its start of a load counted, on a load of its
// own that runs on `clock`. Its loads run `worker`, by default one that ends at once without
// touching a port. The window and its load know the machine's serial devices from `devices`.
class TestBootloaderDlg : private WindowLoad, public ui::CBootloaderDlg {
public:
    explicit TestBootloaderDlg(WorkerBody worker = QuickWorker,
                               platform::Clock& clock = platform::SystemClock(),
                               platform::SerialDeviceSource& devices = platform::SystemSerialDevices())
        : WindowLoad(clock, devices), CBootloaderDlg(ownLoad_, std::move(worker), devices) {}

    // The window's load, and its job record.
    Load& load() { return ownLoad_; }
    JobRecord& job() { return ownLoad_.job(); }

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

// Registers a worker in the job record for the life of the object, as the start of a worker
// does.
class RegisteredWorker {
public:
    explicit RegisteredWorker(JobRecord& job) : job_(job) {
        WriteJob(job_, &LoadJob::workerHandle, std::uint64_t{99});
    }
    ~RegisteredWorker() { WriteJob(job_, &LoadJob::workerHandle, std::uint64_t{0}); }
    RegisteredWorker(const RegisteredWorker&) = delete;
    RegisteredWorker& operator=(const RegisteredWorker&) = delete;

private:
    JobRecord& job_;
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
