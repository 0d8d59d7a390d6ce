#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "res/version_block.h"

namespace vantrel::res {
namespace {

std::vector<std::uint8_t> Block(const VersionInfo& info) {
    std::vector<std::uint8_t> block(WriteVersionBlock(info, nullptr));
    EXPECT_EQ(WriteVersionBlock(info, block.data()), block.size());
    return block;
}

std::uint32_t Dword(std::span<const std::uint8_t> bytes, std::size_t index) {
    const std::size_t at = index * 4;
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

constexpr std::array<VersionString, 8> kSampleStrings = {{
    {"CompanyName", "Corvane"},
    {"FileDescription", "Vantrel Bootloader"},
    {"FileVersion", "1.0.0.20"},
    {"InternalName", "vantrel-bootloader"},
    {"LegalCopyright", "Copyright (C) 2026 Corvane"},
    {"OriginalFilename", "vantrel-bootloader"},
    {"ProductName", "Vantrel Bootloader"},
    {"ProductVersion", "1.0.0.20"},
}};
const VersionInfo kSampleInfo = {{9, 8, 7, 6}, {1, 0, 0, 20}, kSampleStrings};

TEST(VersionBlock, EveryKeyOfTheStringTableReadsBack) {
    auto block = Block(kSampleInfo);
    for (const auto& entry : kSampleStrings) {
        auto value = QueryVersionText(block, "\\StringFileInfo\\040904b0\\" + std::string(entry.key));
        ASSERT_TRUE(value) << entry.key;
        EXPECT_EQ(*value, entry.value);
    }
}

TEST(VersionBlock, FixedPartHoldsBothVersionsFlagsAndFileKind) {
    auto block = Block(kSampleInfo);
    auto fixed = QueryVersionValue(block, "\\");
    ASSERT_TRUE(fixed);
    ASSERT_EQ(fixed->size(), 52u);
    EXPECT_EQ(Dword(*fixed, 0), 0xFEEF04BDu);
    EXPECT_EQ(Dword(*fixed, 2), 0x00090008u);  // file version 9.8
    EXPECT_EQ(Dword(*fixed, 3), 0x00070006u);  // .7.6
    EXPECT_EQ(Dword(*fixed, 4), 0x00010000u);  // product version 1.0
    EXPECT_EQ(Dword(*fixed, 5), 0x00000014u);  // .0.20
    EXPECT_EQ(Dword(*fixed, 6), 0x3Fu);        // flags mask
    EXPECT_EQ(Dword(*fixed, 7), 0u);           // flags
    EXPECT_EQ(Dword(*fixed, 8), 0x00040004u);  // operating system
    EXPECT_EQ(Dword(*fixed, 9), 1u);           // application
}

TEST(VersionBlock, TranslationNamesUsEnglishAndUnicode) {
    auto block = Block(kSampleInfo);
    auto translation = QueryVersionValue(block, "\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation);
    EXPECT_EQ(std::vector<std::uint8_t>(translation->begin(), translation->end()),
              (std::vector<std::uint8_t>{0x09, 0x04, 0xB0, 0x04}));
}

TEST(VersionBlock, AbsentKeysAndTablesGiveNothing) {
    const std::array<VersionString, 1> onlyCompany = {{{"CompanyName", "Corvane"}}};
    auto block = Block({{1, 0, 0, 20}, {1, 0, 0, 20}, onlyCompany});
    EXPECT_FALSE(QueryVersionText(block, "\\StringFileInfo\\040904b0\\ProductVersion"));
    EXPECT_FALSE(QueryVersionText(block, "\\StringFileInfo\\040704b0\\CompanyName"));
    EXPECT_FALSE(QueryVersionText(block, "\\StringFileInfo\\040904b0\\CompanyName\\More"));
    EXPECT_FALSE(QueryVersionText({}, "\\StringFileInfo\\040904b0\\CompanyName"));
}

// A block cut short anywhere, or with any byte changed, gives nothing or a value inside the
// block: never a read past its end (the sanitizer builds would catch one).
TEST(VersionBlock, DamagedBlocksNeverReadOutside) {
    const auto whole = Block(kSampleInfo);
    const std::string path = "\\StringFileInfo\\040904b0\\ProductVersion";
    for (std::size_t size = 0; size < whole.size(); ++size) {
        std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        auto value = QueryVersionValue(cut, path);
        if (value) {
            EXPECT_GE(value->data(), cut.data());
            EXPECT_LE(value->data() + value->size(), cut.data() + cut.size());
        }
    }
    for (std::size_t at = 0; at < whole.size(); ++at) {
        for (std::uint8_t byte : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x07}}) {
            auto damaged = whole;
            damaged[at] = byte;
            auto value = QueryVersionText(damaged, path);
            if (value) {
                EXPECT_GE(value->data(), reinterpret_cast<const char*>(damaged.data()));
                EXPECT_LE(value->data() + value->size(),
                          reinterpret_cast<const char*>(damaged.data() + damaged.size()));
            }
        }
    }
}

}  // namespace
}  // namespace vantrel::res
