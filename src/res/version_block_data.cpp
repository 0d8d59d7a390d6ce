// The version block of the program's file, in an ELF section of its own so that it can be
// read back from the file (and shown by `readelf -p .vantrel_version`). Every program that
// links the About box compiles this file into itself.
#include <array>
#include <cstdint>

#include "res/version.h"
#include "res/version_block.h"

namespace vantrel::res {
namespace {

constexpr std::array<VersionString, 8> kStrings = {{
    {"CompanyName", kCompanyName},
    {"FileDescription", kProductName},
    {"FileVersion", kVersionText},
    {"InternalName", kProgramFileName},
    {"LegalCopyright", kCopyrightNotice},
    {"OriginalFilename", kProgramFileName},
    {"ProductName", kProductName},
    {"ProductVersion", kVersionText},
}};

constexpr VersionInfo kInfo = {kVersionNumbers, kVersionNumbers, kStrings};
constexpr std::size_t kSize = WriteVersionBlock(kInfo, nullptr);

constexpr std::array<std::uint8_t, kSize> BuildBlock() {
    std::array<std::uint8_t, kSize> block{};
    WriteVersionBlock(kInfo, block.data());
    return block;
}

[[gnu::section(".vantrel_version"), gnu::used]] constexpr std::array<std::uint8_t, kSize>
    kVersionBlock = BuildBlock();

}  // namespace
}  // namespace vantrel::res
