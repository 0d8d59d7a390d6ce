// Prints what loading eight instruments side by side costs: eight simulated instruments take
// their bytes at the real line rate, and the real vantrel-station loads "ALLK6M" into all of
// them at once. Its wall time is set against one load alone (vantrel-bootloader, one
// instrument), and its processor time and peak memory are the child process's own, as the
// system counts them when it ends.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "simulated_instrument.h"
#include "support/firmware_sets.h"
#include "support/temporary_directory.h"

namespace {

using namespace vantrel;
using Seconds = std::chrono::duration<double>;
namespace fs = std::filesystem;

constexpr unsigned kStationPorts = 8;

void WriteFile(const fs::path& path, std::size_t size, unsigned seed) {
    fs::create_directories(path.parent_path());
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) >> 3);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

struct ChildRun {
    int status = -1;
    Seconds wall{0};
    Seconds cpu{0};
    double peakMegabytes = 0;
};

// Runs `program` with `arguments` in the working directory, its output thrown away, and
// returns what the system counted for it.
ChildRun Run(const char* program, std::vector<std::string> arguments) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    ChildRun run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
    run.wall = std::chrono::steady_clock::now() - start;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpu = Seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    run.peakMegabytes = usage.ru_maxrss / 1024.0;
    return run;
}

// Paced instruments of revision 02 as COM1 to COM`count`, expecting the set.
std::vector<std::unique_ptr<sim::SimulatedInstrument>> StartInstruments(
    unsigned count, const fs::path& ports, const std::vector<fs::path>& files) {
    std::vector<std::unique_ptr<sim::SimulatedInstrument>> instruments;
    for (unsigned number = 1; number <= count; ++number) {
        sim::InstrumentConfig config;
        config.portDirectory = ports;
        config.comNumber = number;
        config.handshakeReply = protocol::kReplyHardwareRev02;
        config.pacing = 1;
        config.keepLineLog = false;
        config.fileSet = files;
        instruments.push_back(std::make_unique<sim::SimulatedInstrument>(config));
        if (!instruments.back()->start()) {
            std::fprintf(stderr, "simulated instrument: %s\n", instruments.back()->error().c_str());
            return {};
        }
    }
    return instruments;
}

}  // namespace

int main() {
    const test::TemporaryDirectory scratch("vantrel-station-bench");
    const fs::path& work = scratch.path();
    const fs::path ports = work / "ports";
    fs::create_directories(ports);
    fs::create_directories(work / "state");
    fs::create_directories(work / "run");
    fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::current_path(work);
    ::setenv("VANTREL_PORT_DIR", ports.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
    ::setenv("VANTREL_HEADLESS", "1", 1);

    // The sizes of the ALLK6M images, loader first.
    const std::size_t sizes[] = {4000, 24000, 12000, 8000, 6000, 5000, 5000};
    std::vector<fs::path> files;
    unsigned seed = 2;
    for (std::size_t i = 0; i < test::kAllk6mRevision02.size(); ++i) {
        WriteFile(work / test::kAllk6mRevision02[i], sizes[i], seed++);
        files.push_back(work / test::kAllk6mRevision02[i]);
    }

    ChildRun alone;
    {
        auto instruments = StartInstruments(1, ports, files);
        if (instruments.empty()) return 1;
        alone = Run(VANTREL_BOOTLOADER_PATH, {"Q2", "1", "ALLK6M"});
    }
    ChildRun station;
    {
        auto instruments = StartInstruments(kStationPorts, ports, files);
        if (instruments.empty()) return 1;
        station = Run(VANTREL_STATION_PATH, {"Q2", "1-" + std::to_string(kStationPorts), "ALLK6M"});
    }

    std::printf("\"ALLK6M\" fast loads at the real line rate\n");
    std::printf("  one load alone (vantrel-bootloader)  %8.3f s, exit status %d\n", alone.wall.count(),
                alone.status);
    std::printf("  %u loads side by side (vantrel-station) %8.3f s, exit status %d\n", kStationPorts,
                station.wall.count(), station.status);
    std::printf("  ratio (station / one load) %.3f   aim: at most 1.02\n",
                station.wall.count() / alone.wall.count());
    std::printf("  station CPU %.3f s over %.3f s wall: %.2f %% of a core   aim: under 3 %%\n",
                station.cpu.count(), station.wall.count(), 100 * station.cpu.count() / station.wall.count());
    std::printf("  station peak memory %.1f MB   aim: under 80 MB\n", station.peakMegabytes);

    fs::current_path(fs::temp_directory_path());
    return alone.status == 0 && station.status == 0 ? 0 : 1;
}
