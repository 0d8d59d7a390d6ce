// The command line read at the start-up timer's tick: the main window on the headless backend,
// started with the argument vector of the input (arguments separated by NUL bytes).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/headless_backend.h"
#include "job/load_job.h"
#include "res/resource.h"
#include "support/fake_clock.h"
#include "test_dialog.h"

namespace {

using namespace vantrel;

constexpr std::size_t kMaxArguments = 6;

std::vector<std::string> SplitArguments(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    if (size == 0) return arguments;
    arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (arguments.size() == kMaxArguments) break;
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    return arguments;
}

bool IsRevisionText(const std::string& text) {
    return text.empty() || text == "Revision02" || text == "Revision03";
}

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The start of a worker waits for its signal on the clock; fake time keeps that cheap.
    test::FakeClock clock;
    std::ostringstream out;
    dialog::HeadlessBackend backend(out, false);
    {
        test::CommandLineApp app(SplitArguments(data, size));
        test::TestBootloaderDlg dlg(test::QuickWorker, clock);
        dlg.Create(backend);
        Check(backend.FireTimer(1));
        dlg.load().waitForWorkerEnd();

        const int selection = backend.ListSelection(res::IDC_PORT_LIST);
        Check(selection >= 0 && selection <= 255);
        Check(IsRevisionText(ReadJob(dlg.job(), &LoadJob::revision)));
        if (backend.IsTimerRunning(2)) {
            // A started load: the port slot is the list's selection, every slot fits.
            Check(!backend.Ended());
            Check(ReadArgumentSlot(dlg.job(), dlg.portArgIndex) == std::to_string(selection));
            for (int slot = 0; slot < kArgumentSlotCount; ++slot) {
                Check(ReadArgumentSlot(dlg.job(), slot).size() <= kMaxTextLength);
            }
        }
        dlg.DestroyWindow();
    }
    return 0;
}
