/*
 * Reads version blocks out of ELF files: the running test program itself and small images written
 * to a scratch directory. A caller first asks for the size of the block and then passes a buffer
 * of exactly that size, the order that ReadBlock wraps. A file without a usable block reports size
 * zero. The module file name can be overridden for the whole process, so the fixture clears the
 * override after each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "elf_writer.h"
#include "platform/version_file.h"
#include "res/resource.h"
#include "res/resources.h"
#include "res/version.h"
#include "res/version_block.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

class VersionFileTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override {
        // Done here rather than in the test, so that a test stopped by a failed assertion does not
        // leave its override to the next one.
        SetModuleFileNameForTesting(std::nullopt);
        fs::remove_all(dir);
    }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        test::WriteFile(dir / name, bytes);
        return dir / name;
    }

    // The process id keeps test programs that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("vantrel-version-" + std::to_string(getpid()));
};

std::vector<std::uint8_t> ReadBlock(const std::string& path) {
    std::vector<std::uint8_t> block(GetFileVersionInfoSize(path));
    EXPECT_FALSE(block.empty());
    EXPECT_TRUE(GetFileVersionInfo(path, block));
    return block;
}

TEST_F(VersionFileTest, TheProgramsOwnFileCarriesTheProjectVersion) {
    std::string path;
    ASSERT_TRUE(GetModuleFileName(path));
    // The kernel's link to the running executable, returned unresolved. The block read below is
    // therefore the one linked into this test program.
    EXPECT_EQ(path, "/proc/self/exe");
    auto block = ReadBlock(path);
    auto text = [&](const std::string& key) {
        // A missing key turns into a question mark, which fails the comparison with a readable
        // message instead of dereferencing an empty optional.
        return std::string(res::QueryVersionText(block, "\\StringFileInfo\\040904b0\\" + key).value_or("?"));
    };
    EXPECT_EQ(text("ProductVersion"), res::kVersionText);
    EXPECT_EQ(text("FileVersion"), res::kVersionText);
    EXPECT_EQ(text("CompanyName"), "Corvane");
    EXPECT_EQ(text("ProductName"), "Vantrel Bootloader");
    EXPECT_EQ(text("OriginalFilename"), "vantrel-bootloader");
    // The About box shows the same notice as the block.
    const auto* about = res::FindDialog(res::IDD_ABOUTBOX);
    ASSERT_NE(about, nullptr);
    for (const auto& control : about->controls) {
        if (control.id == res::IDC_COPYRIGHT) {
            EXPECT_EQ(text("LegalCopyright"), control.text);
        }
    }
}

TEST_F(VersionFileTest, ReadsTheBlockOfAnotherElfFile) {
    // Nine arbitrary bytes: reading the file does not parse the block, and a size rounded up to a
    // multiple of four would come out as 12.
    const std::vector<std::uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto path = Write("with-block", test::ElfImage(block));
    EXPECT_EQ(GetFileVersionInfoSize(path), block.size());
    EXPECT_EQ(ReadBlock(path), block);
}

TEST_F(VersionFileTest, FilesWithoutAReadableBlockHaveSizeZero) {
    auto elf = test::ElfImage(std::vector<std::uint8_t>(16, 0xAB));
    auto sectionHeadersCut = elf;
    // The section headers are the last thing in the image, so losing ten bytes leaves the final
    // header incomplete.
    sectionHeadersCut.resize(elf.size() - 10);
    auto blockBeyondEnd = elf;
    // The block's offset (section header 2, field sh_offset) pointed far past the end.
    const std::size_t offsetField = elf.size() - sizeof(Elf64_Shdr) + 24;
    // Byte 3 of the little-endian offset is worth 0x7F000000, about 2 GB, while the file itself
    // stays small.
    blockBeyondEnd[offsetField + 3] = 0x7F;
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"elf-without-block", test::ElfImage(std::nullopt)},
        {"section-headers-cut", sectionHeadersCut},
        {"block-beyond-end", blockBeyondEnd},
    };
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(GetFileVersionInfoSize(Write(name, bytes)), 0u) << name;
    }
    EXPECT_EQ(GetFileVersionInfoSize((dir / "missing").string()), 0u);
}

TEST_F(VersionFileTest, ABlockOfAnotherSizeIsNotReadAndTheBufferStaysUntouched) {
    auto path = Write("with-block", test::ElfImage(std::vector<std::uint8_t>(12, 0x55)));
    // One byte more than the block has. The read must refuse it rather than fill the first twelve
    // bytes, and the 0xEE pattern would reveal a partial write.
    std::vector<std::uint8_t> larger(13, 0xEE);
    EXPECT_FALSE(GetFileVersionInfo(path, larger));
    EXPECT_EQ(larger, std::vector<std::uint8_t>(13, 0xEE));
    std::vector<std::uint8_t> any(12, 0xEE);
    EXPECT_FALSE(GetFileVersionInfo((dir / "missing").string(), any));
    EXPECT_EQ(any, std::vector<std::uint8_t>(12, 0xEE));
}

TEST_F(VersionFileTest, TestsCanPointTheModuleFileElsewhereOrMakeItFail) {
    std::string path;
    SetModuleFileNameForTesting("/some/where/else");
    ASSERT_TRUE(GetModuleFileName(path));
    EXPECT_EQ(path, "/some/where/else");
    SetModuleFileNameForTesting("");
    EXPECT_FALSE(GetModuleFileName(path));
    // Clearing the override brings the default name back within the same process.
    SetModuleFileNameForTesting(std::nullopt);
    ASSERT_TRUE(GetModuleFileName(path));
    EXPECT_EQ(path, "/proc/self/exe");
}

}  // namespace
}  // namespace vantrel::platform
