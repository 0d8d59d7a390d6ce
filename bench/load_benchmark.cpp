// Prints how close the image download comes to what the line allows:
//  1. an 8 MiB image sent with SendImage to the simulated instrument on an unthrottled pty,
//     against a plain loop writing the same bytes in 1000-byte blocks to the same pty;
//  2. a whole fast "ALLK6M" load with the instrument taking bytes at the real line rate,
//     against the line-time minimum (every byte at its phase's rate plus the pauses).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "job/load_job.h"
#include "link/image_download.h"
#include "link/protocol.h"
#include "sequence/load_sequence.h"
#include "simulated_instrument.h"

namespace {

using namespace vantrel;
using Seconds = std::chrono::duration<double>;
namespace fs = std::filesystem;

void WriteFile(const fs::path& path, std::size_t size, unsigned seed) {
    fs::create_directories(path.parent_path());
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) >> 3);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

Seconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start;
}

// The same bytes through a plain write loop on a pty that another thread drains.
Seconds PlainLoop(const fs::path& file, const fs::path& slave, sim::SimulatedInstrument& instrument) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    auto before = instrument.status().bytesReceived;
    auto start = std::chrono::steady_clock::now();
    for (std::size_t offset = 0; offset < bytes.size(); offset += 1000) {
        std::size_t length = std::min<std::size_t>(1000, bytes.size() - offset);
        for (std::size_t done = 0; done < length;) {
            ssize_t written = ::write(fd, bytes.data() + offset + done, length - done);
            if (written > 0) done += static_cast<std::size_t>(written);
        }
    }
    instrument.waitForBytesReceived(before + bytes.size(), std::chrono::seconds(60));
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

    // 1. Throughput against a plain write loop.
    const std::size_t imageBytes = 8u << 20;
    WriteFile(work / "Revision03" / "BIG.AXF", imageBytes, 1);
    {
        sim::InstrumentConfig config;
        config.portDirectory = work / "ports";
        config.keepTranscript = false;
        sim::SimulatedInstrument instrument(config);
        if (!instrument.start()) {
            std::fprintf(stderr, "simulated instrument: %s\n", instrument.error().c_str());
            return 1;
        }
        ResetJob(256);
        OpenPort(0);
        auto before = instrument.status().bytesReceived;
        auto start = std::chrono::steady_clock::now();
        SendImage("BIG.AXF", 0, "Revision03", 2, 0);
        instrument.waitForBytesReceived(before + imageBytes, std::chrono::seconds(60));
        Seconds sendImage = Since(start);
        ResetJob(0);
        Seconds plain = PlainLoop(work / "Revision03" / "BIG.AXF", instrument.slavePath(), instrument);
        std::printf("8 MiB image, unthrottled pty\n");
        std::printf("  SendImage        %8.3f s  %7.1f MB/s\n", sendImage.count(), imageBytes / 1e6 / sendImage.count());
        std::printf("  plain write loop %8.3f s  %7.1f MB/s\n", plain.count(), imageBytes / 1e6 / plain.count());
        std::printf("  ratio (plain / SendImage) %.2f   aim: at least 0.80\n", plain.count() / sendImage.count());
    }

    // 2. A paced fast load against its line-time minimum.
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"NV_PROG.AXF", 4000},  {"MORVNK6M.AXF", 24000}, {"SIGPROC1.AXF", 12000}, {"GATEARR.AXF", 8000},
        {"INIT.AXF", 6000},     {"RF_A1B2.AXF", 5000},   {"KDX00001.AXF", 5000}};
    sim::InstrumentConfig config;
    config.portDirectory = work / "ports";
    config.handshakeReply = protocol::kReplyHardwareRev02;
    config.pacing = 1;
    config.keepTranscript = false;
    double lineSeconds = 0.2 + 2 * 10.0 / 19200;  // the pauses before the handshake, and its bytes
    unsigned seed = 2;
    for (const auto& [name, size] : files) {
        WriteFile(work / "Revision02" / name, size, seed++);
        config.fileSet.push_back(work / "Revision02" / name);
        if (name == "NV_PROG.AXF") {
            lineSeconds += size * 10.0 / 19200 + 2;  // the loader, then its pause
        } else {
            // Purge and head pauses, the erase, the image without its last byte at 57600.
            lineSeconds += 0.2 + config.eraseDelay.count() / 1000.0 + (size - 1) * 10.0 / 57600;
        }
    }
    lineSeconds += 2 * (2 + 0.1 + 2 + 0.1 + 2 * 10.0 / 19200);  // both speed changes
    lineSeconds += 7 * 10.0 / 19200 + 2;                         // checksum, pause, closing byte
    sim::SimulatedInstrument instrument(config);
    if (!instrument.start()) {
        std::fprintf(stderr, "simulated instrument: %s\n", instrument.error().c_str());
        return 1;
    }
    ResetJob(256);
    WriteJob(&LoadJob::phase, LoadPhase::Connecting);
    WriteJob(&LoadJob::argumentCount, 4);
    SetArgumentSlot(1, "Q");
    SetArgumentSlot(2, "0");
    SetArgumentSlot(3, "ALLK6M");
    auto start = std::chrono::steady_clock::now();
    StartLoadWorker(LoadWorkerMain);
    WaitForWorkerEnd();
    Seconds load = Since(start);
    bool completed = ReadJob(&LoadJob::phase) == LoadPhase::Completed;
    ResetJob(0);
    instrument.stop();
    std::printf("\"ALLK6M\" fast load at the real line rate (%s)\n", completed ? "completed" : "FAILED");
    std::printf("  load             %8.3f s\n", load.count());
    std::printf("  line-time minimum%8.3f s (pauses of 2 s counted whole)\n", lineSeconds);
    std::printf("  ratio (load / minimum) %.3f   aim: at most 1.01\n", load.count() / lineSeconds);

    fs::current_path(fs::temp_directory_path());
    fs::remove_all(work);
    return completed ? 0 : 1;
}
