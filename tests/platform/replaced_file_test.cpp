// A file written whole or not at all: the old text stays until the new one is complete.
#include "platform/replaced_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/working_directory.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so a missing file fails the comparisons below
// instead of throwing.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in the directory: the file and whatever was made beside it.
std::size_t Entries(const fs::path& directory) {
    // Directory iteration leaves out the dot entries, so a directory that holds the file alone
    // counts 1 and a left-over beside it makes 2.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

TEST(ReplacedFile, KeepsTheEarlierTextUntilTheNewOneIsWhole) {
    test::WorkingDirectory work;
    const auto file = work.path() / "summary.json";
    std::ofstream(file) << "earlier\n";
    {
        // The block ends the object's life before the directory is counted, so whatever it made
        // beside the file has to be gone by then.
        ReplacedFile replaced(file);
        ASSERT_EQ(replaced.failure(), "");
        EXPECT_EQ(Read(file), "earlier\n");
        EXPECT_EQ(replaced.replace("new\n"), std::nullopt);
        EXPECT_EQ(Read(file), "new\n");
    }
    EXPECT_EQ(Entries(work.path()), 1u);
}

TEST(ReplacedFile, LeavesTheFileAsItWasWhenNeverReplaced) {
    test::WorkingDirectory work;
    const auto file = work.path() / "summary.json";
    std::ofstream(file) << "earlier\n";
    {
        ReplacedFile replaced(file);
        ASSERT_EQ(replaced.failure(), "");
    }
    EXPECT_EQ(Read(file), "earlier\n");
    EXPECT_EQ(Entries(work.path()), 1u);
}

TEST(ReplacedFile, MakesANewFileWithTheModeTheUmaskLeaves) {
    test::WorkingDirectory work;
    const auto file = work.path() / "new.json";
    // With the bits of 027 taken out, 0666 becomes 0640, the mode expected below. The mask belongs
    // to the whole process, so it is put back afterwards.
    const mode_t mask = ::umask(027);
    {
        ReplacedFile replaced(file);
        EXPECT_EQ(replaced.replace("{}\n"), std::nullopt);
    }
    ::umask(mask);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(ReplacedFile, SaysAtOnceWhereItCannotWrite) {
    test::WorkingDirectory work;
    fs::create_directories(work.path() / "a directory");
    // The first place has no parent directory to write in; the second is itself a directory, which
    // must not be replaced or removed.
    const fs::path places[] = {work.path() / "no such directory" / "summary.json",
                               work.path() / "a directory"};
    for (const auto& place : places) {
        SCOPED_TRACE(place);
        ReplacedFile replaced(place);
        EXPECT_NE(replaced.failure(), "");
        // The failure is reported here as well, so a caller that did not ask failure() still
        // learns of it.
        EXPECT_NE(replaced.replace("{}\n"), std::nullopt);
    }
    EXPECT_TRUE(fs::is_directory(work.path() / "a directory"));
}

}  // namespace
}  // namespace vantrel::platform
