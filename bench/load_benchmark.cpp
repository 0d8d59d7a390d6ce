// Prints how close the image download comes to what the line allows:
//  1. an 8 MiB image sent with SendImage to the simulated instrument on an unthrottled pty,
//     against a plain loop writing the same bytes in 1000-byte blocks to the same pty;
//  2. a whole fast "ALLK6M" load with the instrument taking bytes at the real line rate,
//     against its line-time minimum, and the processor time that its worker thread took
//     against the load's wall time.
// Both are recorded as the program records its loads: the image hashed, every byte noted for
// the transcript, the record written at the end.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "job/load_job.h"
#include "link/image_download.h"
#include "link/load_context.h"
#include "link/load_observer.h"
#include "link/loader_commands.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "load/load.h"
#include "platform/clock.h"
#include "platform/serial_device.h"
#include "record/load_record.h"
#include "record/recorded_load.h"
#include "record/transcript.h"
#include "sequence/load_sequence.h"
#include "paced_load.h"
#include "simulated_instrument.h"

namespace {

using namespace vantrel;
using bench::LineTimeMinimum;
using bench::WriteFile;
using Seconds = std::chrono::duration<double>;
namespace fs = std::filesystem;

Seconds CpuTime(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return Seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
}

// The processor time of the last load's worker thread, taken as its body returns.
Seconds workerCpu{0};

void MeasuredLoadWorker(LoadContext& load) {
    record::RecordedLoadWorkerMain(load, std::cerr);
    workerCpu = CpuTime(RUSAGE_THREAD);
}

Seconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start;
}

sim::InstrumentConfig LoaderOnly(const fs::path& work, const fs::path& image) {
    sim::InstrumentConfig config;
    config.portDirectory = work / "ports";
    config.fileSet = {image};
    config.keepLineLog = false;
    return config;
}

// The image through SendImage, after the handshake.
Seconds ThroughSendImage(const fs::path& work, const fs::path& image, std::size_t size) {
    sim::SimulatedInstrument instrument(LoaderOnly(work, image));
    if (!instrument.start()) return Seconds(-1);
    record::LoadRecord record;
    record::Transcript transcript;
    LoadObserverFanOut observers;
    observers.add(record);
    observers.add(transcript);
    SerialPort port(platform::NewSystemSerialDevice(std::cerr));
    JobRecord job;
    LoadContext load{port, job, platform::SystemClock(), observers, {}, std::cerr};
    TargetState state{};
    ConnectTarget(load, 0, state);
    auto start = std::chrono::steady_clock::now();
    SendImage(load, image.filename().string(), 0, image.parent_path().filename().string(), 2, 0);
    instrument.waitForBytesReceived(1 + size, std::chrono::seconds(120));
    auto elapsed = Since(start);
    ClosePort(load, 0);
    return elapsed;
}

// The same bytes through a plain loop of 1000-byte writes on the same kind of pty.
Seconds ThroughPlainLoop(const fs::path& work, const fs::path& image, std::size_t size) {
    sim::SimulatedInstrument instrument(LoaderOnly(work, image));
    if (!instrument.start()) return Seconds(-1);
    std::ifstream in(image, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    int fd = ::open(instrument.slavePath().c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    char handshake = 0;
    (void)!::write(fd, &handshake, 1);
    (void)!::read(fd, &handshake, 1);
    auto start = std::chrono::steady_clock::now();
    for (std::size_t offset = 0; offset < bytes.size(); offset += 1000) {
        std::size_t length = std::min<std::size_t>(1000, bytes.size() - offset);
        for (std::size_t done = 0; done < length;) {
            ssize_t written = ::write(fd, bytes.data() + offset + done, length - done);
            if (written > 0) done += static_cast<std::size_t>(written);
        }
    }
    instrument.waitForBytesReceived(1 + size, std::chrono::seconds(120));
    auto elapsed = Since(start);
    ::close(fd);
    return elapsed;
}

}  // namespace

int main() {
    fs::path work = fs::temp_directory_path() / ("vantrel-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "ports");
    fs::current_path(work);
    ::setenv("VANTREL_PORT_DIR", (work / "ports").c_str(), 1);
    fs::create_directories(work / "state");
    ::setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);

    // 1. Throughput against a plain write loop.
    const std::size_t imageBytes = 8u << 20;
    WriteFile(work / "Revision03" / "BIG.AXF", imageBytes, 1);
    Seconds sendImage = ThroughSendImage(work, work / "Revision03" / "BIG.AXF", imageBytes);
    Seconds plain = ThroughPlainLoop(work, work / "Revision03" / "BIG.AXF", imageBytes);
    if (sendImage.count() < 0 || plain.count() < 0) {
        std::fprintf(stderr, "the simulated instrument did not start\n");
        return 1;
    }
    std::printf("8 MiB image, unthrottled pty\n");
    std::printf("  SendImage        %8.3f s  %7.1f MB/s\n", sendImage.count(), imageBytes / 1e6 / sendImage.count());
    std::printf("  plain write loop %8.3f s  %7.1f MB/s\n", plain.count(), imageBytes / 1e6 / plain.count());
    std::printf("  ratio (plain / SendImage) %.2f   aim: at least 0.80\n", plain.count() / sendImage.count());
    std::fflush(stdout);

    // 2. A paced fast load against its line-time minimum.
    const auto& files = bench::kPacedLoadFiles;
    sim::InstrumentConfig config;
    config.portDirectory = work / "ports";
    config.handshakeReply = protocol::kReplyHardwareRev02;
    config.pacing = 1;
    config.keepLineLog = false;
    unsigned seed = 2;
    for (const auto& [name, size] : files) {
        WriteFile(work / "Revision02" / name, size, seed++);
        config.fileSet.push_back(work / "Revision02" / name);
    }
    sim::SimulatedInstrument instrument(config);
    if (!instrument.start()) {
        std::fprintf(stderr, "simulated instrument: %s\n", instrument.error().c_str());
        return 1;
    }
    Load paced(platform::NewSystemSerialDevice(std::cerr), platform::SystemClock(), std::cerr);
    JobRecord& job = paced.job();
    WriteJob(job, &LoadJob::phase, LoadPhase::Connecting);
    WriteJob(job, &LoadJob::argumentCount, 4);
    SetArgumentSlot(job, 1, "Q");
    SetArgumentSlot(job, 2, "0");
    SetArgumentSlot(job, 3, "ALLK6M");
    auto start = std::chrono::steady_clock::now();
    const double calendarStart =
        Seconds(std::chrono::system_clock::now().time_since_epoch()).count();
    Seconds processCpuAtStart = CpuTime(RUSAGE_SELF);
    paced.startWorker(MeasuredLoadWorker);
    paced.waitForWorkerEnd();
    // Until the instrument has taken the closing byte: the program's writes run ahead of the line.
    instrument.waitForLoadsFinished(1, std::chrono::seconds(30));
    Seconds load = Since(start);
    // The process's time includes the simulated instrument's threads; the worker's is the program's.
    Seconds processCpu = CpuTime(RUSAGE_SELF) - processCpuAtStart;
    auto phase = ReadJob(job, &LoadJob::phase);
    auto result = ReadJob(job, &LoadJob::result);
    bool completed = phase == LoadPhase::Completed;
    if (!completed) {
        std::printf("load ended in phase %d with result %d at %s\n", static_cast<int>(phase),
                    static_cast<int>(result), ReadJob(job, &LoadJob::currentFile).c_str());
        for (const auto& finding : instrument.findings()) std::printf("  %s\n", sim::Describe(finding).c_str());
    }
    paced.resetJob(0);
    instrument.stop();
    std::printf("\"ALLK6M\" fast load at the real line rate, recorded (%s)\n",
                completed ? "completed" : "FAILED");
    std::printf("  load             %8.3f s\n", load.count());
    const double lineSeconds = LineTimeMinimum(files, config.eraseDelay.count() / 1000.0, calendarStart);
    std::printf("  line-time minimum%8.3f s (the same steps on a model line, same calendar seconds)\n",
                lineSeconds);
    std::printf("  ratio (load / minimum) %.3f   aim: at most 1.01\n", load.count() / lineSeconds);
    std::printf("  worker CPU %.3f s over %.3f s wall: %.2f %% of a core   aim: under 2 %%\n",
                workerCpu.count(), load.count(), 100 * workerCpu.count() / load.count());
    std::printf("  process CPU, simulated instrument included: %.3f s, %.2f %% of a core\n",
                processCpu.count(), 100 * processCpu.count() / load.count());

    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    return completed ? 0 : 1;
}
