// Prints what one poll of a running load costs the window: the poll timer's tick of the main
// window on the headless backend, with a worker registered and the record of an image being
// written, its bytes moving on between ticks as in a load.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <ostream>
#include <sstream>
#include <thread>

#include "dialog/headless_backend.h"
#include "job/load_job.h"
#include "load/load.h"
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "res/resource.h"
#include "ui/bootloader_dlg.h"

namespace {

using namespace vantrel;

constexpr int kPolls = 10'000;
constexpr unsigned kPollTimer = 2;

// A worker that holds its registration until the benchmark lets it go.
std::atomic<bool> release{false};

void HeldWorker(LoadContext& load) {
    SignalWorkerStarted(load.job);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EndLoadWorker(load.job);
}

}  // namespace

int main() {
    // The progress line as the headless backend writes it to a file or pipe, which takes no
    // part in the figure.
    std::ostringstream out;
    dialog::HeadlessBackend backend(out, false);
    Load load(platform::NewSystemSerialDevice(std::cerr), platform::SystemClock(), std::cerr);
    ui::CBootloaderDlg dlg(load, HeldWorker);
    dlg.Create(backend);
    backend.FireTimer(1);  // the command line: none, the window waits for the operator
    backend.Click(res::IDC_START);

    WriteJob(load.job(), &LoadJob::fileTotal, 7);
    WriteJob(load.job(), &LoadJob::currentFile, std::string("MORVNK6M.AXF"));
    WriteJob(load.job(), &LoadJob::fileSize, kPolls * 100);
    WriteJob(load.job(), &LoadJob::phase, LoadPhase::Writing);

    std::chrono::steady_clock::duration total{};
    int ticks = 0;
    for (int poll = 0; poll < kPolls; ++poll) {
        WriteJob(load.job(), &LoadJob::bytesSent, poll * 100);
        out.str({});
        auto start = std::chrono::steady_clock::now();
        ticks += backend.FireTimer(kPollTimer) ? 1 : 0;
        total += std::chrono::steady_clock::now() - start;
    }
    release = true;
    load.waitForWorkerEnd();
    dlg.DestroyWindow();

    double microseconds = std::chrono::duration<double, std::micro>(total).count() / kPolls;
    // The window polls five times a second; the figure times that share of a core.
    std::printf("monitor poll of a running load: %d polls (%d ticks), %.2f us per poll\n", kPolls,
                ticks, microseconds);
    return 0;
}
