// Prints how close the Windows program under Wine comes to what the line allows: a whole fast
// "ALLK6M" load by build-windows/vantrel-bootloader.exe (tools/windows/wine-run.sh), headless,
// with the simulated instrument taking bytes at the real line rate, against the line-time
// minimum of the same load. The time runs from the handshake byte on: Wine's start is not the
// load's. Usage: windows_load_benchmark [PROGRAM.exe]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "paced_load.h"
#include "link/protocol.h"
#include "simulated_instrument.h"
#include "support/temporary_directory.h"

namespace {

using namespace vantrel;
using bench::WriteFile;
using Seconds = std::chrono::duration<double>;
namespace fs = std::filesystem;

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : VANTREL_WINDOWS_BOOTLOADER;
    if (!fs::exists(program)) {
        std::fprintf(stderr, "no Windows program at %s (tools/windows/build.sh makes it)\n",
                     program.c_str());
        return 1;
    }
    test::TemporaryDirectory work("vantrel-windows-bench");
    const auto& files = bench::kPacedLoadFiles;
    sim::InstrumentConfig config;
    config.portDirectory = work.path() / "ports";
    fs::create_directories(config.portDirectory);
    config.handshakeReply = protocol::kReplyHardwareRev02;
    config.pacing = 1;
    unsigned seed = 2;
    for (const auto& [name, size] : files) {
        WriteFile(work.path() / "Revision02" / name, size, seed++);
        config.fileSet.push_back(work.path() / "Revision02" / name);
    }
    sim::SimulatedInstrument instrument(config);
    if (!instrument.start()) {
        std::fprintf(stderr, "simulated instrument: %s\n", instrument.error().c_str());
        return 1;
    }

    const auto launched = std::chrono::steady_clock::now();
    test::ProgramRun run(VANTREL_WINE_RUN, {program, "Q", "1", "ALLK6M"}, work.path().string(),
                         {{"VANTREL_HEADLESS", "1"},
                          {"VANTREL_PORT_DIR", config.portDirectory.string()}});
    if (!instrument.waitForBytesReceived(1, std::chrono::seconds(60))) {
        std::fprintf(stderr, "no handshake came:\n%s\n", run.output().c_str());
        return 1;
    }
    const auto handshake = std::chrono::steady_clock::now();
    const double handshakeCalendar =
        Seconds(std::chrono::system_clock::now().time_since_epoch()).count();
    instrument.waitForLoadsFinished(1, std::chrono::seconds(60));
    const auto finished = std::chrono::steady_clock::now();
    const int status = run.finish(std::chrono::seconds(60));
    const auto findings = instrument.findings();
    instrument.stop();

    // The model's load sends the handshake byte after its first two pauses.
    constexpr double kBeforeHandshake = 0.2;
    const double load = Seconds(finished - handshake).count() + kBeforeHandshake;
    const double minimum = bench::LineTimeMinimum(files, config.eraseDelay.count() / 1000.0,
                                                  handshakeCalendar - kBeforeHandshake);
    std::printf("\"ALLK6M\" fast load by the Windows program under Wine, at the real line rate\n");
    std::printf("  exit status %d, findings of the instrument %zu\n", status, findings.size());
    for (const auto& finding : findings) std::printf("    %s\n", sim::Describe(finding).c_str());
    std::printf("  Wine start to handshake %6.3f s\n", Seconds(handshake - launched).count());
    std::printf("  load             %8.3f s\n", load);
    std::printf("  line-time minimum%8.3f s\n", minimum);
    std::printf("  ratio under Wine (load / minimum) %.3f   aim: at most 1.02\n", load / minimum);
    if (status != 0) std::printf("%s\n", run.output().c_str());
    return status == 0 && findings.empty() ? 0 : 1;
}
