// The version block of a Windows program, as the About box reads it: this test program is
// linked with the VERSIONINFO resource of version.rc, and the system's copy of it must be the
// block that WriteVersionBlock writes for the same values, byte for byte.
#include <gtest/gtest.h>
#include <windows.h>
// <windows.h> makes these names macros for its own A and W functions; here they are the
// platform layer's.
#undef GetModuleFileName
#undef GetFileVersionInfoSize
#undef GetFileVersionInfo

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/version_file.h"
#include "res/version.h"
#include "res/version_block.h"

namespace vantrel::platform {
namespace {

// The strings of version_block_data.cpp, in its order.
constexpr std::array<res::VersionString, 8> kStrings = {{
    {"CompanyName", res::kCompanyName},
    {"FileDescription", res::kProductName},
    {"FileVersion", res::kVersionText},
    {"InternalName", res::kProgramFileName},
    {"LegalCopyright", res::kCopyrightNotice},
    {"OriginalFilename", res::kProgramFileName},
    {"ProductName", res::kProductName},
    {"ProductVersion", res::kVersionText},
}};

std::vector<std::uint8_t> ReadBlock(const std::string& path) {
    std::vector<std::uint8_t> block(GetFileVersionInfoSize(path));
    EXPECT_FALSE(block.empty());
    EXPECT_TRUE(GetFileVersionInfo(path, block));
    return block;
}

std::string OwnFile() {
    std::string path;
    EXPECT_TRUE(GetModuleFileName(path));
    return path;
}

TEST(VersionResource, TheSystemsBlockIsTheOneWriteVersionBlockWrites) {
    const auto block = ReadBlock(OwnFile());
    const res::VersionInfo info{res::kVersionNumbers, res::kVersionNumbers, kStrings};
    std::vector<std::uint8_t> expected(
        res::WriteVersionBlock(info, nullptr, res::VersionTextWidth::Utf16));
    res::WriteVersionBlock(info, expected.data(), res::VersionTextWidth::Utf16);
    // The system's copy goes on after the block with room of its own; the block's first word
    // is its length.
    ASSERT_GE(block.size(), 2u);
    const std::size_t length = block[0] | block[1] << 8;
    ASSERT_LE(length, block.size());
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + length), expected);
}

TEST(VersionResource, TheAboutBoxFindsTheProductVersionAndTheOtherTexts) {
    const auto block = ReadBlock(OwnFile());
    for (const auto& entry : kStrings) {
        EXPECT_EQ(
            res::QueryVersionText(block, "\\StringFileInfo\\040904b0\\" + std::string(entry.key)),
            std::string(entry.value))
            << entry.key;
    }
}

TEST(VersionResource, OnlyABufferOfTheBlocksSizeIsFilledAndAFailureLeavesItUntouched) {
    const std::string path = OwnFile();
    const std::uint32_t size = GetFileVersionInfoSize(path);
    ASSERT_GT(size, 0u);
    for (std::uint32_t other : {size - 1, size + 1}) {
        std::vector<std::uint8_t> buffer(other, 0xA5);
        EXPECT_FALSE(GetFileVersionInfo(path, buffer)) << other;
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(other, 0xA5)) << other;
    }
}

TEST(VersionResource, AFileWithoutABlockOrNoFileHasSizeZero) {
    char directory[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, directory), 0u);
    const std::string plain = std::string(directory) + "vantrel-no-version.txt";
    std::ofstream(plain) << "no version here\n";
    EXPECT_EQ(GetFileVersionInfoSize(plain), 0u);
    DeleteFileA(plain.c_str());
    EXPECT_EQ(GetFileVersionInfoSize(plain), 0u);
    std::vector<std::uint8_t> any(64);
    EXPECT_FALSE(GetFileVersionInfo(plain, any));
}

TEST(VersionResource, TheModuleFileIsThisProgramUnlessATestNamesAnother) {
    std::string path;
    ASSERT_TRUE(GetModuleFileName(path));
    EXPECT_NE(path.find("version_resource_tests.exe"), std::string::npos) << path;
    SetModuleFileNameForTesting(std::string());
    EXPECT_FALSE(GetModuleFileName(path));
    SetModuleFileNameForTesting("C:\\elsewhere\\other.exe");
    ASSERT_TRUE(GetModuleFileName(path));
    EXPECT_EQ(path, "C:\\elsewhere\\other.exe");
    SetModuleFileNameForTesting(std::nullopt);
}

}  // namespace
}  // namespace vantrel::platform
