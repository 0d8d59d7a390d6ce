#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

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
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantrel-sim-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::filesystem::path writeFile(const std::string& name,
                                    const std::vector<std::uint8_t>& bytes) const {
        const auto path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path dir_;
};

}  // namespace vantrel::sim::test
