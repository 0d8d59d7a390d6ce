/*
 * Writes version blocks into memory and looks values up in them again by backslash-separated
 * paths. The free Block function produces the bytes, and Dword picks single words out of them. A
 * raw value comes back as a view into the block, so a test keeps the block alive and in place
 * while it uses the result. The parameterised cases run once for each text width; the last two
 * tests fix the width to UTF-16, because they check its two-byte layout.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "res/version_block.h"

namespace vantrel::res {
namespace {

// Writes in two passes: a null buffer only yields the size needed, then the same call fills a
// buffer of that size. Both passes have to report the same size, or the buffer would be too short
// or end in stray zeros.
std::vector<std::uint8_t> Block(const VersionInfo& info, VersionTextWidth width) {
    std::vector<std::uint8_t> block(WriteVersionBlock(info, nullptr, width));
    EXPECT_EQ(WriteVersionBlock(info, block.data(), width), block.size());
    return block;
}

// The index counts four-byte words, so index 10 reads bytes 40 to 43. Nothing checks the range;
// callers assert the size first. The top byte is widened before its shift, since a value such as
// 0xFE shifted by 24 would not fit a signed int.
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

// Every case holds for the program's own block (a byte per character) and for the UTF-16
// block of a Windows program's resource.
class VersionBlock : public ::testing::TestWithParam<VersionTextWidth> {
protected:
    // This member hides the free function of the same name, so the call needs its namespace to
    // reach the two-argument one.
    std::vector<std::uint8_t> Block(const VersionInfo& info) { return res::Block(info, GetParam()); }
};

TEST_P(VersionBlock, EveryKeyOfTheStringTableReadsBack) {
    auto block = Block(kSampleInfo);
    for (const auto& entry : kSampleStrings) {
        auto value = QueryVersionText(block, "\\StringFileInfo\\040904b0\\" + std::string(entry.key));
        ASSERT_TRUE(value) << entry.key;
        EXPECT_EQ(*value, entry.value);
    }
}

TEST_P(VersionBlock, FixedPartHoldsBothVersionsFlagsAndFileKind) {
    auto block = Block(kSampleInfo);
    auto fixed = QueryVersionValue(block, "\\");
    ASSERT_TRUE(fixed);
    // Thirteen words of four bytes. The assertion stops the test here on a shorter value, before
    // the unchecked reads below.
    ASSERT_EQ(fixed->size(), 52u);
    EXPECT_EQ(Dword(*fixed, 0), 0xFEEF04BDu);
    // Two 16-bit parts share a word, the more significant one in the upper half: 9 << 16 | 8 gives
    // 0x00090008.
    EXPECT_EQ(Dword(*fixed, 2), 0x00090008u);  // file version 9.8
    EXPECT_EQ(Dword(*fixed, 3), 0x00070006u);  // .7.6
    EXPECT_EQ(Dword(*fixed, 4), 0x00010000u);  // product version 1.0
    EXPECT_EQ(Dword(*fixed, 5), 0x00000014u);  // .0.20
    EXPECT_EQ(Dword(*fixed, 6), 0x3Fu);        // flags mask
    EXPECT_EQ(Dword(*fixed, 7), 0u);           // flags
    EXPECT_EQ(Dword(*fixed, 8), 0x00040004u);  // operating system
    EXPECT_EQ(Dword(*fixed, 9), 1u);           // application
}

TEST_P(VersionBlock, TranslationNamesUsEnglishAndUnicode) {
    auto block = Block(kSampleInfo);
    auto translation = QueryVersionValue(block, "\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation);
    // Two little-endian 16-bit numbers, 0x0409 and 0x04B0: the same pair that the table name
    // 040904b0 spells out in hexadecimal.
    EXPECT_EQ(std::vector<std::uint8_t>(translation->begin(), translation->end()),
              (std::vector<std::uint8_t>{0x09, 0x04, 0xB0, 0x04}));
}

TEST_P(VersionBlock, AbsentKeysAndTablesGiveNothing) {
    const std::array<VersionString, 1> onlyCompany = {{{"CompanyName", "Corvane"}}};
    auto block = Block({{1, 0, 0, 20}, {1, 0, 0, 20}, onlyCompany});
    // The lookup fails at a different step each time: a missing key, a missing table, a path that
    // goes on below a value, and a block with no bytes at all.
    EXPECT_FALSE(QueryVersionText(block, "\\StringFileInfo\\040904b0\\ProductVersion"));
    EXPECT_FALSE(QueryVersionText(block, "\\StringFileInfo\\040704b0\\CompanyName"));
    EXPECT_FALSE(QueryVersionText(block, "\\StringFileInfo\\040904b0\\CompanyName\\More"));
    EXPECT_FALSE(QueryVersionText({}, "\\StringFileInfo\\040904b0\\CompanyName"));
}

// A block cut short anywhere, or with any byte changed, gives nothing or a value inside the
// block: never a read past its end (the sanitizer builds would catch one).
TEST_P(VersionBlock, DamagedBlocksNeverReadOutside) {
    const auto whole = Block(kSampleInfo);
    const std::string path = "\\StringFileInfo\\040904b0\\ProductVersion";
    for (std::size_t size = 0; size < whole.size(); ++size) {
        // The shortened block is a copy with its own allocation, not a view of the whole one, so a
        // read past the cut leaves the allocation and a sanitizer can notice it.
        std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        auto value = QueryVersionValue(cut, path);
        if (value) {
            EXPECT_GE(value->data(), cut.data());
            EXPECT_LE(value->data() + value->size(), cut.data() + cut.size());
        }
    }
    for (std::size_t at = 0; at < whole.size(); ++at) {
        // Each position is tried with zero, with the largest byte and with a small odd number, so
        // that a length field can come out too short, far too long or unaligned.
        for (std::uint8_t byte : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x07}}) {
            auto damaged = whole;
            damaged[at] = byte;
            auto value = QueryVersionValue(damaged, path);
            if (value) {
                EXPECT_GE(value->data(), damaged.data());
                EXPECT_LE(value->data() + value->size(), damaged.data() + damaged.size());
            }
            // Damage may alter the characters of a text, but both lookups must agree on whether
            // there is a value.
            EXPECT_EQ(QueryVersionText(damaged, path).has_value(), value.has_value());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothWidths, VersionBlock,
                         ::testing::Values(VersionTextWidth::Byte, VersionTextWidth::Utf16),
                         [](const auto& info) {
                             return info.param == VersionTextWidth::Byte ? "Byte" : "Utf16";
                         });

TEST(VersionBlockUtf16, KeysAndTextsTakeTwoBytesAndValueLengthsCountCharacters) {
    const std::array<VersionString, 1> company = {{{"CompanyName", "Corvane"}}};
    const auto block = Block({{1, 0, 0, 20}, {1, 0, 0, 20}, company}, VersionTextWidth::Utf16);
    // The root key, then the fixed part on the next multiple of four.
    const std::u16string rootKey = u"VS_VERSION_INFO";
    ASSERT_GT(block.size(), 40u + kFixedPartSize);
    for (std::size_t i = 0; i < rootKey.size(); ++i) {
        // The key starts after three 16-bit header fields, at byte 6. Its characters are ASCII, so
        // the low byte holds the character and the high byte is zero. Fifteen characters and a
        // terminator take 32 bytes and end at 38, which rounds up to 40.
        EXPECT_EQ(block[6 + 2 * i], rootKey[i]);
        EXPECT_EQ(block[7 + 2 * i], 0);
    }
    EXPECT_EQ(Dword(block, 10), kFixedSignature);  // byte 40: 6 + 32 key bytes, aligned
    auto value = QueryVersionValue(block, "\\StringFileInfo\\040904b0\\CompanyName");
    ASSERT_TRUE(value);
    // The view is measured in bytes although the block counts characters: 8 units of 2 bytes.
    // Taking the stored length for bytes would cut the text in half.
    EXPECT_EQ(value->size(), 16u);  // seven characters and the terminator
}

TEST(VersionBlockUtf16, TextsBeyondAsciiComeOutInUtf8) {
    // Four placeholder characters reserve room for exactly the four units written over them below;
    // the terminator behind them stays.
    const std::array<VersionString, 1> copyright = {{{"LegalCopyright", "abcd"}}};
    auto block = Block({{1, 0, 0, 20}, {1, 0, 0, 20}, copyright}, VersionTextWidth::Utf16);
    auto value = QueryVersionValue(block, "\\StringFileInfo\\040904b0\\LegalCopyright");
    ASSERT_TRUE(value);
    const auto at = static_cast<std::size_t>(value->data() - block.data());
    // The copyright sign, a pair of surrogates, and a high surrogate without its low one.
    const std::array<std::uint16_t, 4> units = {0x00A9, 0xD83D, 0xDE00, 0xD800};
    for (std::size_t i = 0; i < units.size(); ++i) {
        block[at + 2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        block[at + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    // The surrogate pair joins into U+1F600, four bytes in UTF-8. The lone high surrogate has no
    // partner before the terminator and becomes the replacement character U+FFFD.
    EXPECT_EQ(QueryVersionText(block, "\\StringFileInfo\\040904b0\\LegalCopyright"),
              "\xC2\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vantrel::res
