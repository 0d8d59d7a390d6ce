#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace vantrel::test {

// A fixture whose tests run in an empty directory of their own: the catalogue and the file
// finder look everything up relative to the working directory.
class ScratchTree : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::random_device entropy;
        std::mt19937_64 draw(entropy() ^
                             static_cast<std::uint64_t>(
                                 std::chrono::steady_clock::now().time_since_epoch().count()));
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / ("vantrel-scratch-" + std::to_string(draw()));
            if (std::filesystem::create_directory(candidate)) {
                root_ = candidate;
            }
        }
        ASSERT_FALSE(root_.empty()) << "no scratch directory under " << base;
        std::filesystem::current_path(root_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        if (!root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }

    // Creates a file (or a directory when the path ends in '/') below the working directory,
    // with the directories above it. Paths use '/', as the file system names them.
    static void Make(std::string_view relativePath) {
        const std::filesystem::path path{std::string(relativePath)};
        if (relativePath.ends_with('/')) {
            std::filesystem::create_directories(path);
            return;
        }
        if (path.has_parent_path()) {
            std::filesystem::create_directories(path.parent_path());
        }
        std::ofstream(path, std::ios::binary) << "AXF";
        ASSERT_TRUE(std::filesystem::exists(path)) << relativePath;
    }

    // Names that differ only in case are different entries: true on the usual Linux file
    // systems, not on every one that a temporary directory may lie on.
    static bool CaseSensitiveFileSystem() {
        Make("case-probe");
        const bool distinct = !std::filesystem::exists("CASE-PROBE");
        std::filesystem::remove("case-probe");
        return distinct;
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path root_;
};

}  // namespace vantrel::test
