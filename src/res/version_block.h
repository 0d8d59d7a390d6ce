#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The version block of the program's file: a tree of nodes, each a header (its length in
// bytes with its children, the length of its value, its type: 1 text, 0 binary), a key
// ending in a zero byte, its value and its children, every part starting on a multiple of
// four bytes, numbers little-endian, texts 8-bit. The root "VS_VERSION_INFO" holds the fixed
// part; below it "StringFileInfo" holds the string table "040904b0" and "VarFileInfo" its
// translation entry.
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
    constexpr explicit BlockWriter(std::uint8_t* out) : out_(out) {}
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
    constexpr void Text(std::string_view text) {
        for (char c : text) Byte(static_cast<std::uint8_t>(c));
        Byte(0);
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
    std::uint8_t* out_;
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
constexpr std::size_t WriteVersionBlock(const VersionInfo& info, std::uint8_t* out) {
    detail::BlockWriter w(out);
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
// for a text), or nothing when the block holds none there. Reads nothing outside `block`, so
// a damaged block gives nothing rather than garbage.
std::optional<std::span<const std::uint8_t>> QueryVersionValue(std::span<const std::uint8_t> block,
                                                               std::string_view path);

// A text value up to its terminating zero byte.
std::optional<std::string_view> QueryVersionText(std::span<const std::uint8_t> block,
                                                 std::string_view path);

}  // namespace vantrel::res
