/*
 * Tests looking up a path, or a name with question marks, on disk without regard to case. Each
 * test lays out entries with Make, then resolves relative paths through Found and FirstMatch,
 * which turn an empty result into "none" so that every expectation is a plain string comparison.
 * The expected strings carry the spelling on disk, not the one asked for, except on Windows, where
 * the file system itself accepts the path as written. Where behaviour depends on the file system
 * or the user's rights, a test probes for it first and skips.
 */
#include "platform/file_finder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "sequence/scratch_tree.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

class FileFinderTest : public test::ScratchTree {};

// The found path as text with '/', or "none", so that a failure shows what was found.
std::string Found(std::string_view path) {
    const std::optional<fs::path> found = FindFile(path);
    return found ? found->generic_string() : std::string("none");
}

// Unlike Found, which gives the whole path, this gives the bare name of the entry: the directory
// part of the pattern is not repeated in the result.
std::string FirstMatch(std::string_view pattern) {
    return FindFirstMatch(pattern).value_or("none");
}

TEST_F(FileFinderTest, BackslashSeparatesDirectoryAndName) {
    Make("Revision02/INIT.AXF");
    EXPECT_EQ(Found("Revision02\\INIT.AXF"), "Revision02/INIT.AXF");
}

TEST_F(FileFinderTest, ForwardSlashIsAcceptedToo) {
    Make("Revision02/INIT.AXF");
    EXPECT_EQ(Found("Revision02/INIT.AXF"), "Revision02/INIT.AXF");
}

TEST_F(FileFinderTest, BareNameIsLookedUpInTheWorkingDirectory) {
    Make("INIT.AXF");
    EXPECT_EQ(Found("INIT.AXF"), "INIT.AXF");
}

TEST_F(FileFinderTest, DirectoriesAreEntriesToo) {
    Make("Revision02/");
    EXPECT_EQ(Found("Revision02"), "Revision02");
#ifdef _WIN32
    // The file system itself finds the path as it is written.
    EXPECT_EQ(Found("revision02\\"), "revision02/");
#else
    // The lower-case spelling forces the fallback, and the trailing separator adds no component,
    // so the result ends without a slash.
    EXPECT_EQ(Found("revision02\\"), "Revision02");
#endif
}

TEST_F(FileFinderTest, MissingEntriesAreNotFound) {
    Make("Revision02/INIT.AXF");
    EXPECT_EQ(Found("Revision02\\RF.AXF"), "none");
    EXPECT_EQ(Found("Revision03\\INIT.AXF"), "none");
    // An empty path does not stand for the working directory.
    EXPECT_EQ(Found(""), "none");
}

TEST_F(FileFinderTest, AFileIsNoDirectoryToLookInto) {
    Make("INIT.AXF");
    EXPECT_EQ(Found("INIT.AXF\\INIT.AXF"), "none");
}

TEST_F(FileFinderTest, EveryComponentFallsBackToCaseInsensitiveMatch) {
    Make("revision02/Init.axf");
#ifdef _WIN32
    // The file system itself ignores case: the path is found as it is written.
    EXPECT_EQ(Found("Revision02\\INIT.AXF"), "Revision02/INIT.AXF");
#else
    EXPECT_EQ(Found("Revision02\\INIT.AXF"), "revision02/Init.axf");
#endif
}

TEST_F(FileFinderTest, ExactNameWinsOverCaseVariants) {
    if (!CaseSensitiveFileSystem()) {
        GTEST_SKIP() << "the scratch file system ignores case";
    }
    Make("INIT.AXF");
    Make("init.axf");
    // This lookup tells the rules apart: taking the first variant by byte order would give
    // INIT.AXF here.
    EXPECT_EQ(Found("init.axf"), "init.axf");
    EXPECT_EQ(Found("INIT.AXF"), "INIT.AXF");
}

TEST_F(FileFinderTest, CaseVariantsGiveTheFirstByByteOrder) {
    if (!CaseSensitiveFileSystem()) {
        GTEST_SKIP() << "the scratch file system ignores case";
    }
    // 'I' (0x49) sorts before 'i' (0x69): byte order, not a case-folded order.
    Make("init.AXF");
    Make("iNIT.axf");
    Make("Init.axf");
    // The second byte decides between the directories: 'E' (0x45) sorts before 'e' (0x65).
    Make("REVISION02/A.AXF");
    Make("Revision02/B.AXF");
    // A directory listing comes in no specified order, so the answer must not depend on it.
    for (int repeat = 0; repeat < 3; ++repeat) {
        EXPECT_EQ(Found("INIT.AXF"), "Init.axf");
        EXPECT_EQ(Found("revision02"), "REVISION02");
    }
}

TEST_F(FileFinderTest, UnreadableDirectoryMeansNotFound) {
    Make("locked/A.AXF");
    fs::permissions("locked", fs::perms::none);
    // Root can list the directory whatever its mode, so the probe decides whether the expectations
    // apply.
    std::error_code listing;
    fs::directory_iterator probe("locked", listing);
    const bool stillReadable = !listing;
    if (!stillReadable) {
        EXPECT_EQ(Found("locked\\a.axf"), "none");
        EXPECT_EQ(FirstMatch("locked\\?.AXF"), "none");
    }
    // Restored before the skip below, which returns from the test, so that the directory can be
    // cleaned up either way.
    fs::permissions("locked", fs::perms::owner_all);
    if (stillReadable) {
        GTEST_SKIP() << "permissions do not bind this user";
    }
}

TEST_F(FileFinderTest, FileSystemErrorsMeanNotFound) {
#ifndef _WIN32  // a symbolic link is a privilege there, and the standard library makes none
    fs::create_directory_symlink("loop", "loop");  // every lookup through it fails with ELOOP
    EXPECT_EQ(Found("loop\\INIT.AXF"), "none");
    EXPECT_EQ(FirstMatch("loop\\RF_????.AXF"), "none");
#endif
    const std::string tooLong(300, 'N');  // beyond any file system's name limit
    EXPECT_EQ(Found(tooLong), "none");
    EXPECT_EQ(Found(tooLong + "\\INIT.AXF"), "none");
    EXPECT_EQ(FirstMatch(tooLong + "\\RF_????.AXF"), "none");
}

TEST_F(FileFinderTest, QuestionMarkStandsForExactlyOneCharacter) {
    Make("RF.AXF");
    Make("RF_ABC.AXF");
    Make("RF_ABCDE.AXF");
    // The names so far have nothing, three and five characters where the pattern wants an
    // underscore and four.
    EXPECT_EQ(FirstMatch("RF_????.AXF"), "none");
    Make("RF_A1B2.AXF");
    EXPECT_EQ(FirstMatch("RF_????.AXF"), "RF_A1B2.AXF");
}

TEST_F(FileFinderTest, QuestionMarkIsOneByte) {
    // The literal is split because a hex escape takes every hex digit that follows: the 1 would
    // otherwise join \xA9. The marks must cover three bytes, C3 A9 31, though a reader sees two
    // characters.
    const std::string name = std::string("RF_\xC3\xA9") + "1.AXF";  // "é" is two bytes in UTF-8
    Make(name);
    EXPECT_EQ(FirstMatch("RF_???.AXF"), name);
    EXPECT_EQ(FirstMatch("RF_??.AXF"), "none");
}

TEST_F(FileFinderTest, PatternMatchesTheWholeName) {
    // One name has extra text after the match, the other before it, so both ends are checked.
    Make("RF_A1B2.AXF.BAK");
    Make("X_RF_A1B2.AXF");
    EXPECT_EQ(FirstMatch("RF_????.AXF"), "none");
}

TEST_F(FileFinderTest, PatternIgnoresCaseAndReturnsTheNameOnDisk) {
    Make("rf_a1b2.axf");
    EXPECT_EQ(FirstMatch("RF_????.AXF"), "rf_a1b2.axf");
}

TEST_F(FileFinderTest, SeveralMatchesGiveTheFirstByByteOrder) {
    Make("RF_B000.AXF");
    Make("rf_a000.axf");
    Make("RF_A999.AXF");
    for (int repeat = 0; repeat < 3; ++repeat) {
        // 'R' (0x52) sorts before 'r' (0x72), and then 'A' before 'B'. An order that ignored case
        // would give rf_a000.axf instead.
        EXPECT_EQ(FirstMatch("RF_????.AXF"), "RF_A999.AXF");
    }
}

TEST_F(FileFinderTest, PatternDirectoryIsResolvedAsAPath) {
    Make("revision02/KDX12345.AXF");
    EXPECT_EQ(FirstMatch("Revision02\\KDX?????.AXF"), "KDX12345.AXF");
    EXPECT_EQ(FirstMatch("Revision02/KDX?????.AXF"), "KDX12345.AXF");
    EXPECT_EQ(FirstMatch("Revision03\\KDX?????.AXF"), "none");
    EXPECT_EQ(FirstMatch("KDX?????.AXF"), "none");  // not in the working directory
}

TEST_F(FileFinderTest, MatchesDirectoriesAsEntries) {
    Make("KDX12345.AXF/");
    EXPECT_EQ(FirstMatch("KDX?????.AXF"), "KDX12345.AXF");
}

TEST_F(FileFinderTest, EmptyNamePatternMatchesNothing) {
    Make("Revision02/INIT.AXF");
    // Nothing follows the separator, so there is no name to match, even though the directory
    // exists and holds a file.
    EXPECT_EQ(FirstMatch("Revision02\\"), "none");
    EXPECT_EQ(FirstMatch(""), "none");
}

}  // namespace
}  // namespace vantrel::platform
