// The demo firmware tree: every file of the catalogue, deterministic, modest in size.

#include "demo_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim_scratch.h"

namespace vantrel::sim {
namespace {

// Writes the generated firmware tree to a scratch directory and reads it back from disk. The tests
// check names, sizes and first bytes, compare two trees written with the same arguments, and ask
// for the large variant by passing true as the third argument. WriteDemoTree has to succeed first,
// because the later checks read what it left behind; its error text goes into the failure message.
std::vector<char> Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uintmax_t TreeBytes(const std::filesystem::path& root) {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // The iterator also yields the directories themselves, whose size has no portable meaning,
        // so they are left out of the sum.
        if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
}

class DemoTreeTest : public test::SimScratch {};

TEST_F(DemoTreeTest, HoldsEveryFileOfTheCatalogueInBothRevisions) {
    std::string error;
    ASSERT_TRUE(WriteDemoTree(dir_ / "demo", false, error)) << error;

    for (const char* revision : {"Revision02", "Revision03"}) {
        for (const char* name :
             {"STAGEONE.AXF", "STAGEONE_03.AXF", "NV_PROG.AXF", "NV_PROG_03.AXF", "MORVENK4.AXF",
              "MORVENK5.AXF", "MORVENK6.AXF", "MORVNK6M.AXF", "MRVNK6M3.AXF", "SIGPROC1.AXF",
              "GATEARR.AXF", "INIT.AXF", "RF.AXF", "TALLIS.AXF", "TALLISE.AXF", "RF_A1B2.AXF",
              "KDX00001.AXF"}) {
            const auto path = dir_ / "demo" / revision / name;
            // Ends the test when a file is missing: file_size would throw for it, and Read would
            // return an empty vector without an element 0.
            ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
            EXPECT_GE(std::filesystem::file_size(path), 2'500u) << path;
            EXPECT_LE(std::filesystem::file_size(path), 300'000u) << path;
            EXPECT_EQ(Read(path)[0], 0x7F) << path;
        }
        for (const auto& path : DemoAllK6MFileSet(dir_ / "demo", revision)) {
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        }
    }
    for (const char* name : {"MORVENK4.AXF", "MORVENK5.AXF", "MORVENK6.AXF", "SIGPROC1.AXF",
                             "GATEARR.AXF", "INIT.AXF", "RF.AXF", "TALLIS.AXF", "TALLISE.AXF"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "demo" / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "demo" / "RF_A1B2.AXF"));
    // The limit per file does not imply this one: 2 revisions of 17 files at 300,000 bytes would
    // already make 10,200,000.
    EXPECT_LT(TreeBytes(dir_ / "demo"), 5'000'000u);
}

TEST_F(DemoTreeTest, ContentIsTheSameEveryTimeAndDiffersBetweenPlaces) {
    std::string error;
    ASSERT_TRUE(WriteDemoTree(dir_ / "a", false, error)) << error;
    ASSERT_TRUE(WriteDemoTree(dir_ / "b", false, error)) << error;

    EXPECT_EQ(Read(dir_ / "a/Revision03/INIT.AXF"), Read(dir_ / "b/Revision03/INIT.AXF"));
    // A missing file reads as an empty vector and two empty vectors are equal, so absent files
    // cannot pass these two checks.
    EXPECT_NE(Read(dir_ / "a/Revision03/INIT.AXF"), Read(dir_ / "a/Revision02/INIT.AXF"));
    EXPECT_NE(Read(dir_ / "a/Revision03/INIT.AXF"), Read(dir_ / "a/INIT.AXF"));
}

// The smallest size that passes is 3,145,730 bytes, which leaves 3,145,729 after the last byte is
// taken off.
TEST_F(DemoTreeTest, LargeTreeHasOneImageAboveTheLongEraseThreshold) {
    std::string error;
    ASSERT_TRUE(WriteDemoTree(dir_ / "demo", true, error)) << error;

    // The host sends all but the last byte; that count is what must exceed 3,145,728.
    EXPECT_GT(std::filesystem::file_size(dir_ / "demo/Revision03/MRVNK6M3.AXF") - 1, 3'145'728u);
    EXPECT_LE(std::filesystem::file_size(dir_ / "demo/Revision02/MORVNK6M.AXF"), 300'000u);
}

}  // namespace
}  // namespace vantrel::sim
