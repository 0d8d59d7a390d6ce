/*
 * Words the reason for a failed load and stores it in the job record. For a missing file the
 * detail is stored before the observer is told, so an observer that reads the record then finds it
 * there.
 */
#include "link/failure_detail.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "job/load_job.h"
#include "link/load_context.h"
#include "platform/path_text.h"

namespace vantrel {

std::string ShownPath(std::string_view loaderPath) {
    std::string shown(loaderPath);
    // Settled at compile time: where the system's separator is the backslash, the path stays as it
    // came.
    if constexpr (std::filesystem::path::preferred_separator == '/') {
        std::replace(shown.begin(), shown.end(), '\\', '/');
    }
    return shown;
}

std::string MissingFileDetail(const MissingFile& missing) {
    if (missing.places.empty()) return {};
    // A path that is too long was never looked for on disk, so the text names its length and no
    // directory.
    if (missing.tooLong) {
        return ShownPath(missing.places.front()) + ": longer than the " +
               std::to_string(kMaxTextLength) + " characters a load can name";
    }
    std::string detail;
    for (const auto& place : missing.places) {
        detail += (detail.empty() ? "" : ", ") + ShownPath(place);
    }
    // With an error code current_path does not throw; if it fails, general words stand in for the
    // directory.
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    return detail + " in " + (error ? "the working directory" : platform::PathText(directory));
}

void ReportMissingFile(LoadContext& load, const MissingFile& missing) {
    SetFailureDetail(load, MissingFileDetail(missing));
    load.observer.fileMissing(missing);
}

void SetFailureDetail(LoadContext& load, std::string detail) {
    WriteJob(load.job, &LoadJob::failureDetail, std::move(detail));
}

std::string ByteText(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

}  // namespace vantrel
