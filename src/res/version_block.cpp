/*
 * Reads values out of a version block held in memory, in either character width. A query works out
 * the width from the root key, parses the root and then goes down one level for each path
 * component, scanning the siblings there for a matching key. Each node is parsed within the end of
 * its parent, so the bounds checks made in ReadNode are what let the other helpers index the block
 * unchecked. A text query runs the same walk and then turns the value's bytes into a string.
 */
#include "res/version_block.h"

#include <algorithm>

namespace vantrel::res {
namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::uint16_t kTextType = 1;

// Offsets count from the start of the block, not of the node.
struct Node {
    std::size_t end;  // one past its last byte, children included
    std::size_t keyAt;
    std::size_t keyLength;  // in characters, the terminator left out
    std::size_t valueAt;
    std::size_t valueLength;  // in bytes
    // Equal to `end` when the node has no children.
    std::size_t childrenAt;
};

// The next multiple of four: 22 gives 24, and 24 stays 24.
constexpr std::size_t AlignUp(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

std::uint16_t WordAt(std::span<const std::uint8_t> block, std::size_t at) {
    return static_cast<std::uint16_t>(block[at] | block[at + 1] << 8);
}

// The root key "VS_VERSION_INFO" starts with 'V' and, in UTF-16, a zero byte.
VersionTextWidth WidthOf(std::span<const std::uint8_t> block) {
    // The size test comes first because both bytes after the header are read; a block too short
    // for them counts as Byte.
    return block.size() > kHeaderSize + 1 && block[kHeaderSize] != 0 && block[kHeaderSize + 1] == 0
               ? VersionTextWidth::Utf16
               : VersionTextWidth::Byte;
}

std::uint16_t CharacterAt(std::span<const std::uint8_t> block, std::size_t at,
                          VersionTextWidth width) {
    return width == VersionTextWidth::Utf16 ? WordAt(block, at) : block[at];
}

// The node at `start`, which must end by `limit`.
std::optional<Node> ReadNode(std::span<const std::uint8_t> block, std::size_t start,
                             std::size_t limit, VersionTextWidth width) {
    if (limit > block.size() || start > limit || limit - start < kHeaderSize) return std::nullopt;
    const std::size_t length = WordAt(block, start);
    // A length below the header size would put `end` before `keyAt`, and the unsigned `end - at`
    // below would wrap.
    if (length < kHeaderSize || length > limit - start) return std::nullopt;
    const std::size_t end = start + length;
    const auto unit = static_cast<std::size_t>(width);
    const std::size_t keyAt = start + kHeaderSize;
    std::size_t keyLength = 0;
    for (;; ++keyLength) {
        const std::size_t at = keyAt + keyLength * unit;
        // `at` never passes `end`, since each round has proved a whole character there before
        // moving on; a key without a terminator is refused.
        if (end - at < unit) return std::nullopt;
        if (CharacterAt(block, at, width) == 0) break;
    }
    // For the root key of 15 characters, a byte block gives 6 + 16 = 22, aligned to 24, and a
    // UTF-16 block 6 + 32 = 38, aligned to 40. A node may end before its padding does, hence the
    // clamp to `end`, which also keeps the subtraction below from wrapping.
    const std::size_t valueAt = std::min(AlignUp(keyAt + (keyLength + 1) * unit), end);
    // Text lengths count characters, so 4 characters of UTF-16 text are 8 bytes; binary lengths
    // are bytes already.
    const std::size_t valueLength =
        WordAt(block, start + 2) * (WordAt(block, start + 4) == kTextType ? unit : 1);
    if (valueLength > end - valueAt) return std::nullopt;
    return Node{end,         keyAt, keyLength, valueAt, valueLength,
                std::min(AlignUp(valueAt + valueLength), end)};
}

bool KeyIs(std::span<const std::uint8_t> block, const Node& node, std::string_view name,
           VersionTextWidth width) {
    if (node.keyLength != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const std::size_t at = node.keyAt + i * static_cast<std::size_t>(width);
        // The cast keeps a char above 127 from turning negative and never matching.
        if (CharacterAt(block, at, width) != static_cast<unsigned char>(name[i])) return false;
    }
    return true;
}

// U+00E9 takes the second branch and becomes C3 A9.
void AppendUtf8(std::string& text, std::uint32_t code) {
    auto byte = [&text](std::uint32_t value) { text += static_cast<char>(value); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | code >> 6);
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | code >> 12);
        byte(0x80 | (code >> 6 & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | code >> 18);
        byte(0x80 | (code >> 12 & 0x3F));
        byte(0x80 | (code >> 6 & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

// UTF-16 little-endian up to its first zero character, in UTF-8.
std::string FromUtf16(std::span<const std::uint8_t> value) {
    constexpr std::uint32_t kReplacement = 0xFFFD;
    std::string text;
    // An odd last byte is left out.
    for (std::size_t at = 0; at + 1 < value.size(); at += 2) {
        const std::uint32_t unit = WordAt(value, at);
        if (unit == 0) break;
        if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < value.size()) {
            const std::uint32_t low = WordAt(value, at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        // A surrogate without its partner is replaced alone; the unit after it is read in its own
        // right.
        AppendUtf8(text, unit >= 0xD800 && unit < 0xE000 ? kReplacement : unit);
    }
    return text;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> QueryVersionValue(std::span<const std::uint8_t> block,
                                                               std::string_view path) {
    const VersionTextWidth width = WidthOf(block);
    auto node = ReadNode(block, 0, block.size(), width);
    // Backslashes are only skipped, so "\" uses up the path and leaves the root as the answer.
    while (node && !path.empty()) {
        if (path.front() == '\\') {
            path.remove_prefix(1);
            continue;
        }
        const std::string_view name = path.substr(0, path.find('\\'));
        path.remove_prefix(name.size());
        std::optional<Node> found;
        for (std::size_t at = node->childrenAt; at < node->end && !found;) {
            auto child = ReadNode(block, at, node->end, width);
            // The next sibling can be found only through this one's length, so an unreadable child
            // ends the search.
            if (!child) break;
            if (KeyIs(block, *child, name, width)) found = child;
            // A child's length leaves out the padding before its next sibling.
            at = AlignUp(child->end);
        }
        // No match leaves `node` empty, which ends the walk.
        node = found;
    }
    if (!node) return std::nullopt;
    // The result is a view into the caller's block and lasts only as long as those bytes do.
    return block.subspan(node->valueAt, node->valueLength);
}

std::optional<std::string> QueryVersionText(std::span<const std::uint8_t> block,
                                            std::string_view path) {
    auto value = QueryVersionValue(block, path);
    if (!value) return std::nullopt;
    if (WidthOf(block) == VersionTextWidth::Utf16) return FromUtf16(*value);
    const std::string_view text(reinterpret_cast<const char*>(value->data()), value->size());
    // Without a zero character `find` gives npos, and the whole value is taken.
    return std::string(text.substr(0, text.find('\0')));
}

}  // namespace vantrel::res
