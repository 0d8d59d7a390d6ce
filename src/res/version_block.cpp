#include "res/version_block.h"

#include <algorithm>

namespace vantrel::res {
namespace {

constexpr std::size_t kHeaderSize = 6;

struct Node {
    std::size_t end;  // one past its last byte, children included
    std::string_view key;
    std::size_t valueAt;
    std::size_t valueLength;
    std::size_t childrenAt;
};

constexpr std::size_t AlignUp(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

std::uint16_t WordAt(std::span<const std::uint8_t> block, std::size_t at) {
    return static_cast<std::uint16_t>(block[at] | block[at + 1] << 8);
}

// The node at `start`, which must end by `limit`.
std::optional<Node> ReadNode(std::span<const std::uint8_t> block, std::size_t start,
                             std::size_t limit) {
    if (limit > block.size() || start > limit || limit - start < kHeaderSize) return std::nullopt;
    const std::size_t length = WordAt(block, start);
    if (length < kHeaderSize || length > limit - start) return std::nullopt;
    const std::size_t end = start + length;
    const std::size_t keyAt = start + kHeaderSize;
    const std::uint8_t* keyBegin = block.data() + keyAt;
    const std::uint8_t* keyEnd = std::find(keyBegin, block.data() + end, std::uint8_t{0});
    if (keyEnd == block.data() + end) return std::nullopt;
    const auto keyLength = static_cast<std::size_t>(keyEnd - keyBegin);
    const std::string_view key(reinterpret_cast<const char*>(block.data() + keyAt), keyLength);
    const std::size_t valueAt = std::min(AlignUp(keyAt + keyLength + 1), end);
    const std::size_t valueLength = WordAt(block, start + 2);
    if (valueLength > end - valueAt) return std::nullopt;
    return Node{end, key, valueAt, valueLength, std::min(AlignUp(valueAt + valueLength), end)};
}

}  // namespace

std::optional<std::span<const std::uint8_t>> QueryVersionValue(std::span<const std::uint8_t> block,
                                                               std::string_view path) {
    auto node = ReadNode(block, 0, block.size());
    while (node && !path.empty()) {
        if (path.front() == '\\') {
            path.remove_prefix(1);
            continue;
        }
        const std::string_view name = path.substr(0, path.find('\\'));
        path.remove_prefix(name.size());
        std::optional<Node> found;
        for (std::size_t at = node->childrenAt; at < node->end && !found;) {
            auto child = ReadNode(block, at, node->end);
            if (!child) break;
            if (child->key == name) found = child;
            at = AlignUp(child->end);
        }
        node = found;
    }
    if (!node) return std::nullopt;
    return block.subspan(node->valueAt, node->valueLength);
}

std::optional<std::string_view> QueryVersionText(std::span<const std::uint8_t> block,
                                                 std::string_view path) {
    auto value = QueryVersionValue(block, path);
    if (!value) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(value->data()), value->size());
    return text.substr(0, text.find('\0'));
}

}  // namespace vantrel::res
