#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vantrel::test {

// A fixture whose tests run in an empty directory of their own below the system's temporary
// directory, removed afterwards: the file finder looks names up relative to the working
// directory.
class FileScratch : public ::testing::Test {
protected:
    FileScratch() : previous_(std::filesystem::current_path()) {
        const auto base = std::filesystem::temp_directory_path();
        for (unsigned attempt = 0;; ++attempt) {
            root_ = base / ("vantrel-files-" + std::to_string(::GetCurrentProcessId()) + "-" +
                            std::to_string(attempt));
            if (std::filesystem::create_directory(root_)) break;
        }
        std::filesystem::current_path(root_);
    }
    ~FileScratch() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& root() const { return root_; }

    // Creates a file holding `text` (or a directory when the path ends in '/') below the working
    // directory, with the directories above it. `/` between parts.
    static void Make(const std::filesystem::path& path, std::string_view text = "AXF") {
        const std::wstring& name = path.native();
        if (!name.empty() && name.back() == L'/') {
            std::filesystem::create_directories(path);
            return;
        }
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
    }

    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path root_;
};

}  // namespace vantrel::test
