#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

namespace vantrel::sim::test {

// Image bytes that look like an AXF file's: 0x7F first, never the speed command 0x08.
inline std::vector<std::uint8_t> ImageBytes(std::size_t size, unsigned seed) {
    std::mt19937 draw(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(draw());
    if (!bytes.empty()) bytes[0] = 0x7F;
    return bytes;
}

// A fixture with a private temporary directory for links, images and line logs.
class SimScratch : public ::testing::Test {
protected:
    std::filesystem::path writeFile(const std::string& name,
                                    const std::vector<std::uint8_t>& bytes) const {
        const auto path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    vantrel::test::TemporaryDirectory scratch_{"vantrel-sim-test"};
    const std::filesystem::path dir_ = scratch_.path();
};

}  // namespace vantrel::sim::test
