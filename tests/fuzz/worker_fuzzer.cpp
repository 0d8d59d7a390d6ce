// The load worker against arbitrary instrument replies: a whole load through LoadWorkerMain on
// the scripted in-memory instrument and the fake clock. The first bytes of the input choose
// the form, the model keyword and the revision; the rest is the instrument's side of the line.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "job/load_job.h"
#include "sequence/load_sequence.h"
#include "support/fake_clock.h"
#include "support/load_bench.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;

const std::vector<std::string> kKeywords = {"ALLK6M", "BBK6M", "BLANK", "ALLK4", "BB",
                                            "TINY",   "EMPTY", "PAIR",  "NONE"};
const std::vector<std::string> kRevisions = {"", "Revision02", "Revision03"};

// Tiny images of every file the keywords above name, in both revision directories; a
// one-byte, an empty and a two-byte image for the short cases of the download.
void WriteImages() {
    const fs::path scratch =
        fs::temp_directory_path() / ("vantrel-fuzz-worker-" + std::to_string(::getpid()));
    const std::vector<std::pair<std::string, std::size_t>> images = {
        {"NV_PROG.AXF", 5},  {"NV_PROG_03.AXF", 5}, {"STAGEONE.AXF", 4}, {"STAGEONE_03.AXF", 4},
        {"MORVNK6M.AXF", 6}, {"MRVNK6M3.AXF", 6},   {"SIGPROC1.AXF", 4}, {"GATEARR.AXF", 3},
        {"INIT.AXF", 4},     {"RF_A1B2.AXF", 3},    {"KDX00001.AXF", 3}, {"MORVENK4.AXF", 4},
        {"RF.AXF", 3},       {"TALLIS.AXF", 3},     {"TINY.AXF", 1},     {"EMPTY.AXF", 0},
        {"PAIR.AXF", 2}};
    for (const char* directory : {"Revision02", "Revision03"}) {
        fs::create_directories(scratch / directory);
        for (const auto& [name, size] : images) {
            std::ofstream(scratch / directory / name, std::ios::binary) << std::string(size, 'A');
        }
    }
    fs::current_path(scratch);
    static const fs::path removed = scratch;
    std::atexit([] { fs::remove_all(removed); });
}

const std::string& Pick(FuzzedDataProvider& input, const std::vector<std::string>& list) {
    return list[input.ConsumeIntegralInRange<std::size_t>(0, list.size() - 1)];
}

bool KnownResult(LoadResult result) {
    switch (result) {
        case LoadResult::NoError:
        case LoadResult::Aborted:
        case LoadResult::TimedOut:
        case LoadResult::ChecksumFailed:
        case LoadResult::FileMissing:
        case LoadResult::MaintenanceState:
        case LoadResult::Failed:
            return true;
    }
    return false;
}

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// Code 0xFF in the script: the device goes away.
constexpr std::uint8_t kHangUp = 0xFF;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = (WriteImages(), true);
    (void)prepared;
    FuzzedDataProvider input(data, size);
    const bool fast = input.ConsumeBool();
    const std::string keyword = Pick(input, kKeywords);
    const std::string revision = Pick(input, kRevisions);
    const std::vector<std::uint8_t> script = input.ConsumeRemainingBytes<std::uint8_t>();

    test::LoadBench bench;
    test::ScriptedInstrument& instrument = bench.instrument;
    JobRecord& job = bench.job;
    // For each byte the program writes, a code from the script: 0 to 3 reply bytes follow it.
    std::size_t at = 0;
    instrument.respond = [&](std::uint8_t) {
        std::vector<std::uint8_t> reply;
        if (at >= script.size()) return reply;
        const std::uint8_t code = script[at++];
        if (code == kHangUp) {
            instrument.hungUp = true;
            return reply;
        }
        for (int count = code % 4; count > 0 && at < script.size(); --count) {
            reply.push_back(script[at++]);
        }
        return reply;
    };

    WriteJob(job, &LoadJob::phase, LoadPhase::Connecting);
    WriteJob(job, &LoadJob::argumentCount, fast ? 4 : 3);
    SetArgumentSlot(job, 1, fast ? "Q" : "0");
    SetArgumentSlot(job, 2, fast ? "0" : keyword);
    if (fast) SetArgumentSlot(job, 3, keyword);
    SetRevision(job, revision);

    LoadWorkerMain(bench.load);

    const LoadResult result = ReadJob(job, &LoadJob::result);
    const LoadPhase phase = ReadJob(job, &LoadJob::phase);
    Check(KnownResult(result));
    // A load reported as done has completed, and one that failed has not.
    Check((result == LoadResult::NoError) ==
          (phase == LoadPhase::Completed || phase == LoadPhase::CompletedLoaderOnly));
    // Never more sent than the file's size to send; an empty image whose last byte is dropped
    // has the size -1 and sends nothing.
    const std::int32_t fileSize = ReadJob(job, &LoadJob::fileSize);
    const std::int32_t bytesSent = ReadJob(job, &LoadJob::bytesSent);
    Check(fileSize >= -1);
    Check(bytesSent >= 0 && bytesSent <= std::max(fileSize, 0));
    ClosePort(bench.load, 0);
    return 0;
}
