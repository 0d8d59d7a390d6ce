#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A firmware tree to load without the real firmware: every file of the catalogue with
// deterministic made-up content.
namespace vantrel::sim {

// The image size of --large: above 3,145,728 bytes to send, so the host allows 400 s for
// its erase acknowledgement.
constexpr std::size_t kLargeDemoImageBytes = 3'150'000;

// Writes into `directory` (created if need be) Revision02/ and Revision03/ with every loader
// and firmware image of the catalogue, and beside them the firmware images that the
// keywords outside ALLK6M and BBK6M may take from the working directory. Each file has its
// own content (seeded by its path), so the line log shows which one was sent. With `large`,
// Revision03/MRVNK6M3.AXF has kLargeDemoImageBytes. About 3.5 MB, 6.5 MB with `large`.
bool WriteDemoTree(const std::filesystem::path& directory, bool large, std::string& error);

// The file set of an "ALLK6M" load from a demo tree, in the order the host sends it, for
// "Revision02" or "Revision03": what vantrel-sim is to be given for that load.
std::vector<std::filesystem::path> DemoAllK6MFileSet(const std::filesystem::path& directory,
                                                     std::string_view revision);

}  // namespace vantrel::sim
