#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/working_directory.h"

namespace vantrel::test {

// A fixture whose tests run in an empty directory of their own: the catalogue and the file
// finder look everything up relative to the working directory.
class ScratchTree : public ::testing::Test {
protected:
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
    WorkingDirectory work_;
};

}  // namespace vantrel::test
