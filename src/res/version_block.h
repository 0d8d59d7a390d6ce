#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The version block of the program's file: a tree of nodes, each a header (its length in
// bytes with its children, the length of its value, its type: 1 text, 0 binary), a key
// ending in a zero character, its value and its children, every part starting on a multiple
// of four bytes, numbers little-endian. The root "VS_VERSION_INFO" holds the fixed part;
// below it "StringFileInfo" holds the string table "040904b0" and "VarFileInfo" its
// translation entry. Keys and texts take a byte per character in the block that the program
// builds itself (the ELF section), and are UTF-16 in the VERSIONINFO resource of a Windows
// program; a text's value length counts characters, its terminator included, in both.
namespace vantrel::res {

struct VersionString {
    std::string_view key;
    std::string_view value;
};

struct VersionInfo {
    std::array<std::uint16_t, 4> fileVersion;
    std::array<std::uint16_t, 4> productVersion;
    std::span<const VersionString> strings;  // the table "040904b0", in this order
};

// How keys and texts are stored.
enum class VersionTextWidth : std::uint8_t {
    Byte = 1,   // a byte per character
    Utf16 = 2,  // two bytes per character, as the Windows resource compiler writes them
};

inline constexpr std::string_view kStringTable = "040904b0";
inline constexpr std::uint16_t kLanguageUsEnglish = 0x0409;
inline constexpr std::uint16_t kCodePageUnicode = 0x04B0;

// The fixed part: thirteen 32-bit words.
inline constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
inline constexpr std::uint32_t kFixedStructureVersion = 0x00010000;
inline constexpr std::uint32_t kFileFlagsMask = 0x3F;
inline constexpr std::uint32_t kFileFlags = 0;
inline constexpr std::uint32_t kFileOsWindows32 = 0x00040004;  // NT, 32-bit Windows
inline constexpr std::uint32_t kFileTypeApplication = 1;
inline constexpr std::size_t kFixedPartSize = 13 * 4;

namespace detail {

inline constexpr std::uint16_t kBinary = 0;
inline constexpr std::uint16_t kText = 1;

// Writes into `out` when it is not null; counts the bytes either way.
class BlockWriter {
public:
    constexpr BlockWriter(std::uint8_t* out, VersionTextWidth width) : out_(out), width_(width) {}
    constexpr std::size_t Size() const { return size_; }

    constexpr void Byte(std::uint8_t value) {
        if (out_ != nullptr) out_[size_] = value;
        ++size_;
    }
    constexpr void Word(std::uint16_t value) {
        Byte(static_cast<std::uint8_t>(value & 0xFF));
        Byte(static_cast<std::uint8_t>(value >> 8));
    }
    constexpr void Dword(std::uint32_t value) {
        Word(static_cast<std::uint16_t>(value & 0xFFFF));
        Word(static_cast<std::uint16_t>(value >> 16));
    }
    // UTF-16 widens each byte: right for the ASCII texts that the program's block holds.
    constexpr void Text(std::string_view text) {
        for (char c : text) Character(static_cast<std::uint8_t>(c));
        Character(0);
    }
    constexpr void Align() {
        while (size_ % 4 != 0) Byte(0);
    }
    // The header and key of a node; its value follows. Returns where the node starts.
    constexpr std::size_t Begin(std::string_view key, std::size_t valueLength, std::uint16_t type) {
        Align();
        std::size_t start = size_;
        Word(0);  // the length, set by End
        Word(static_cast<std::uint16_t>(valueLength));
        Word(type);
        Text(key);
        Align();
        return start;
    }
    constexpr void End(std::size_t start) {
        if (out_ == nullptr) return;
        auto length = static_cast<std::uint16_t>(size_ - start);
        out_[start] = static_cast<std::uint8_t>(length & 0xFF);
        out_[start + 1] = static_cast<std::uint8_t>(length >> 8);
    }

private:
    constexpr void Character(std::uint8_t value) {
        Byte(value);
        if (width_ == VersionTextWidth::Utf16) Byte(0);
    }

    std::uint8_t* out_;
    VersionTextWidth width_;
    std::size_t size_ = 0;
};

constexpr std::uint32_t High(const std::array<std::uint16_t, 4>& v) {
    return std::uint32_t{v[0]} << 16 | v[1];
}
constexpr std::uint32_t Low(const std::array<std::uint16_t, 4>& v) {
    return std::uint32_t{v[2]} << 16 | v[3];
}

}  // namespace detail

// Writes the block of `info` into `out` (nothing when it is null) and returns its size.
constexpr std::size_t WriteVersionBlock(const VersionInfo& info, std::uint8_t* out,
                                        VersionTextWidth width = VersionTextWidth::Byte) {
    detail::BlockWriter w(out, width);
    const std::size_t root = w.Begin("VS_VERSION_INFO", kFixedPartSize, detail::kBinary);
    for (std::uint32_t word :
         {kFixedSignature, kFixedStructureVersion, detail::High(info.fileVersion),
          detail::Low(info.fileVersion), detail::High(info.productVersion),
          detail::Low(info.productVersion), kFileFlagsMask, kFileFlags, kFileOsWindows32,
          kFileTypeApplication, std::uint32_t{0}, std::uint32_t{0}, std::uint32_t{0}}) {
        w.Dword(word);
    }
    const std::size_t fileInfo = w.Begin("StringFileInfo", 0, detail::kText);
    const std::size_t table = w.Begin(kStringTable, 0, detail::kText);
    for (const auto& entry : info.strings) {
        const std::size_t node = w.Begin(entry.key, entry.value.size() + 1, detail::kText);
        w.Text(entry.value);
        w.End(node);
    }
    w.End(table);
    w.End(fileInfo);
    const std::size_t varInfo = w.Begin("VarFileInfo", 0, detail::kText);
    const std::size_t translation = w.Begin("Translation", 4, detail::kBinary);
    w.Word(kLanguageUsEnglish);
    w.Word(kCodePageUnicode);
    w.End(translation);
    w.End(varInfo);
    w.End(root);
    return w.Size();
}

// The value under `path` ("\" for the fixed part, "\StringFileInfo\040904b0\ProductVersion"
// for a text), or nothing when the block holds none there. Keys in the path are ASCII. The
// block may be of either width, and may be followed by bytes that are not part of it (the
// system's copy of a Windows block is). Reads nothing outside `block`, so a damaged block gives
// nothing rather than garbage.
std::optional<std::span<const std::uint8_t>> QueryVersionValue(std::span<const std::uint8_t> block,
                                                               std::string_view path);

// A text value up to its terminating zero character, in UTF-8 (a UTF-16 text converted, a
// character that it cannot hold as U+FFFD).
std::optional<std::string> QueryVersionText(std::span<const std::uint8_t> block,
                                            std::string_view path);

}  // namespace vantrel::res
