// The catalogue's planning over arbitrary keywords, revisions, loader names and directory
// contents. Each input builds a small tree in a fixed scratch directory, which is the working
// directory, then plans the firmware set and tests its files.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sequence/firmware_catalogue.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;

constexpr std::size_t kMaxEntries = 12;

const std::vector<std::string> kKeywords = {"ALLK4", "ALLK5", "ALLK6", "ALLK6M", "BB",
                                            "BBK6",  "BBK6M", "BLANK", "XYZ",    ""};
const std::vector<std::string> kRevisions = {"Revision02", "Revision03", "revision02", ""};
const std::vector<std::string> kLoaders = {"NV_PROG.AXF", "NV_PROG_03.AXF", "STAGEONE.AXF",
                                           "STAGEONE_03.AXF"};
const std::vector<std::string> kNames = {
    "NV_PROG.AXF",  "NV_PROG_03.AXF", "STAGEONE.AXF", "MORVNK6M.AXF", "MRVNK6M3.AXF",
    "MORVENK4.AXF", "SIGPROC1.AXF",   "GATEARR.AXF",  "INIT.AXF",     "RF.AXF",
    "RF_A1B2.AXF",  "RF_AB.AXF",      "RF_ABCDE.AXF", "KDX12345.AXF", "KDX1234.AXF",
    "TALLIS.AXF",   "TALLISE.AXF",    "XYZ.AXF",      ".AXF",         "Revision02\\INIT.AXF"};

fs::path ScratchDirectory() {
    static const fs::path path = [] {
        fs::path scratch =
            fs::temp_directory_path() / ("vantrel-fuzz-catalogue-" + std::to_string(::getpid()));
        fs::create_directories(scratch);
        fs::current_path(scratch);
        static const fs::path removed = scratch;
        std::atexit([] { fs::remove_all(removed); });
        return scratch;
    }();
    return path;
}

void EmptyDirectory(const fs::path& directory) {
    for (const auto& entry : fs::directory_iterator(directory)) fs::remove_all(entry.path());
}

const std::string& Pick(FuzzedDataProvider& input, const std::vector<std::string>& list) {
    return list[input.ConsumeIntegralInRange<std::size_t>(0, list.size() - 1)];
}

// A text from the list with its ASCII case flipped at random, or a fuzzed one.
std::string PickText(FuzzedDataProvider& input, const std::vector<std::string>& list,
                     std::size_t maxLength) {
    if (input.ConsumeBool()) return input.ConsumeRandomLengthString(maxLength);
    std::string text = Pick(input, list);
    for (char& c : text) {
        if (input.ConsumeBool()) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A name that can be an entry of a directory.
bool UsableName(const std::string& name) {
    return !name.empty() && name.size() <= 200 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path scratch = ScratchDirectory();
    EmptyDirectory(scratch);
    FuzzedDataProvider input(data, size);

    const std::string keyword = PickText(input, kKeywords, 100);
    std::string revision = PickText(input, kRevisions, 40);
    // The revision is a directory below the working directory; one that leaves it would make
    // the search list directories of the machine.
    if (!UsableName(revision)) revision = "Revision02";
    const std::string loader = PickText(input, kLoaders, 40);

    const std::vector<std::string> directories = {"", revision, "Revision02", "Revision03",
                                                  "REVISION03"};
    const std::size_t entries = input.ConsumeIntegralInRange<std::size_t>(0, kMaxEntries);
    for (std::size_t i = 0; i < entries && input.remaining_bytes() > 0; ++i) {
        const std::string directory = Pick(input, directories);
        const std::string name = PickText(input, kNames, 120);
        if (!UsableName(name)) continue;
        const fs::path place = directory.empty() ? scratch : scratch / directory;
        std::error_code error;
        fs::create_directories(place, error);
        if (error) continue;
        if (input.ConsumeBool()) {
            fs::create_directory(place / name, error);
        } else {
            std::ofstream(place / name) << "x";
        }
    }

    FirmwarePlan plan;
    const LoadResult planned = PlanFirmwareSet(keyword, revision, loader, plan);
    Check(planned == LoadResult::NoError || planned == LoadResult::FileMissing);
    if (planned != LoadResult::NoError) return 0;
    Check(plan.fileTotal == static_cast<int>(plan.images.size()) + 1);
    for (const std::string& image : plan.images) Check(image.size() <= kMaxTextLength);
    const LoadResult tested = TestImageFiles(plan, revision);
    Check(tested == LoadResult::NoError || tested == LoadResult::FileMissing);

    std::string upper = keyword;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // The resolved sets have found every image in the revision directory already.
    if (upper == "ALLK6M" || upper == "BBK6M") Check(tested == LoadResult::NoError);
    return 0;
}
