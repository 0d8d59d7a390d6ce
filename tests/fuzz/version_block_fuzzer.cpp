// The version block's queries over arbitrary blocks and paths, and the writer and the queries
// together, in both widths: every text written is read back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "res/version_block.h"

namespace {

using namespace vantrel;

const std::vector<std::string> kPaths = {
    "\\",
    "\\StringFileInfo\\040904b0\\ProductVersion",
    "\\StringFileInfo\\040904b0\\CompanyName",
    "\\StringFileInfo\\040904b0",
    "\\VarFileInfo\\Translation",
    "StringFileInfo\\\\040904b0\\\\ProductVersion",
};

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

std::string PathFrom(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) return input.ConsumeRandomLengthString(80);
    return kPaths[input.ConsumeIntegralInRange<std::size_t>(0, kPaths.size() - 1)];
}

// Any block: each value found lies inside it, each text ends before its value does.
void QueryArbitraryBlock(FuzzedDataProvider& input) {
    const std::string path = PathFrom(input);
    const auto block = input.ConsumeRemainingBytes<std::uint8_t>();
    if (auto value = res::QueryVersionValue(block, path)) {
        const std::uint8_t* end = block.data() + block.size();
        Check(value->empty() ||
              (value->data() >= block.data() && value->data() + value->size() <= end));
        auto text = res::QueryVersionText(block, path);
        // A UTF-16 text grows by half at most in UTF-8.
        Check(text && text->size() <= value->size() * 3 / 2 &&
              text->find('\0') == std::string::npos);
    } else {
        Check(!res::QueryVersionText(block, path));
    }
}

// A key and a text without zero bytes (a zero ends them in the block), short enough that every
// node length fits its 16-bit field; ASCII for a UTF-16 block, whose writer widens each byte.
std::string TextFrom(FuzzedDataProvider& input, std::size_t maxLength, res::VersionTextWidth width) {
    std::string text = input.ConsumeRandomLengthString(maxLength);
    for (char& c : text) {
        const bool ascii = static_cast<unsigned char>(c) < 0x80;
        if (c == '\0' || (width == res::VersionTextWidth::Utf16 && !ascii)) c = '?';
    }
    return text;
}

void WriteAndReadBack(FuzzedDataProvider& input) {
    constexpr std::size_t kMaxEntries = 8;
    std::array<std::string, kMaxEntries> keys;
    std::array<std::string, kMaxEntries> values;
    std::array<res::VersionString, kMaxEntries> strings;
    const auto width =
        input.ConsumeBool() ? res::VersionTextWidth::Utf16 : res::VersionTextWidth::Byte;
    const auto count = input.ConsumeIntegralInRange<std::size_t>(0, kMaxEntries);
    for (std::size_t i = 0; i < count; ++i) {
        keys[i] = TextFrom(input, 40, width);
        values[i] = TextFrom(input, 200, width);
        strings[i] = {keys[i], values[i]};
    }
    std::array<std::uint16_t, 4> version{};
    for (auto& part : version) part = input.ConsumeIntegral<std::uint16_t>();
    const res::VersionInfo info{version, version, std::span(strings.data(), count)};
    std::vector<std::uint8_t> block(res::WriteVersionBlock(info, nullptr, width));
    Check(res::WriteVersionBlock(info, block.data(), width) == block.size());

    Check(res::QueryVersionValue(block, "\\").value().size() == res::kFixedPartSize);
    for (std::size_t i = 0; i < count; ++i) {
        // Keys that are empty or hold a backslash cannot be named by a path; a repeated key
        // finds its first entry.
        if (keys[i].empty() || keys[i].find('\\') != std::string::npos) continue;
        bool repeated = false;
        for (std::size_t j = 0; j < i; ++j) repeated = repeated || keys[j] == keys[i];
        if (repeated) continue;
        auto text = res::QueryVersionText(block, "\\StringFileInfo\\040904b0\\" + keys[i]);
        Check(text && *text == values[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        QueryArbitraryBlock(input);
    } else {
        WriteAndReadBack(input);
    }
    return 0;
}
