// The file search and the taking of a file on Windows, where the file system itself ignores
// case and the system's own wildcard search is looser than the loader's patterns.
#include "platform/file_finder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <sstream>
#include <string>

#include "file_scratch.h"
#include "platform/input_file.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

class FileFinderWin32Test : public test::FileScratch {};

std::string Found(std::string_view path) {
    const std::optional<fs::path> found = FindFile(path);
    return found ? found->generic_string() : std::string("none");
}

std::string FirstMatch(std::string_view pattern) {
    return FindFirstMatch(pattern).value_or("none");
}

TEST_F(FileFinderWin32Test, PathsAreFoundAsTheyAreWithEitherSeparatorAndAnyCase) {
    Make("Revision02/INIT.AXF");
    Make("Revision02/Sub/");
    struct Case {
        std::string_view path;
        std::string_view found;
    } const cases[] = {
        {"Revision02\\INIT.AXF", "Revision02/INIT.AXF"},
        {"revision02\\init.axf", "revision02/init.axf"},
        {"REVISION02/Init.Axf", "REVISION02/Init.Axf"},
        {"revision02", "revision02"},
        {"Revision02\\SUB", "Revision02/SUB"},
        {"Revision02\\RF.AXF", "none"},
        {"Revision03\\INIT.AXF", "none"},
        {"Revision02\\INIT.AXF\\INIT.AXF", "none"},
        {"", "none"},
        {std::string_view("INIT\0.AXF", 9), "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(Found(c.path), c.found) << c.path;
}

TEST_F(FileFinderWin32Test, AbsolutePathsAreFoundToo) {
    Make("Revision02/INIT.AXF");
    const std::string absolute = (root() / "REVISION02" / "init.axf").string();
    EXPECT_TRUE(FindFile(absolute).has_value()) << absolute;
}

// Case beyond ASCII is the file system's own: "É" and "é" are one name to it.
TEST_F(FileFinderWin32Test, CaseIsIgnoredByTheSystemsRulesBeyondAscii) {
    if (::GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is not 1252";
    Make(L"\u00c9T\u00c9.AXF");
    Make(L"RF_\u00c91B2.AXF");
    const std::optional<fs::path> found = FindFile("\xe9t\xe9.axf");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->native(), L"\u00e9t\u00e9.axf");
    EXPECT_EQ(FirstMatch("RF_\xe9???.AXF"),
              "RF_\xc9"
              "1B2.AXF");
}

TEST_F(FileFinderWin32Test, QuestionMarkStandsForExactlyOneCharacter) {
    // The system's own search lets a `?` before the dot match nothing, and may take a long name
    // by its short 8.3 alias ("KDX1234.AXFF" is "KDX123~1.AXF"): neither counts here.
    Make("RF.AXF");
    Make("RF_AB.AXF");
    Make("RF_ABC.AXF");
    Make("RF_ABCDE.AXF");
    Make("KDX1234.AXFF");
    Make("KDX12.AXF");
    Make("RF_A.AXF.BAK");
    EXPECT_EQ(FirstMatch("RF_????.AXF"), "none");
    EXPECT_EQ(FirstMatch("KDX?????.AXF"), "none");
    Make("RF_A1B2.AXF");
    Make("KDX12345.AXF");
    EXPECT_EQ(FirstMatch("RF_????.AXF"), "RF_A1B2.AXF");
    EXPECT_EQ(FirstMatch("KDX?????.AXF"), "KDX12345.AXF");
}

TEST_F(FileFinderWin32Test, OnlyTheQuestionMarkIsAWildcard) {
    Make("RF_A1B2.AXF");
    EXPECT_EQ(FirstMatch("RF_*.AXF"), "none");
    EXPECT_EQ(FirstMatch("RF_<.AXF"), "none");
    EXPECT_EQ(FirstMatch("RF_A1B2.AXF"), "RF_A1B2.AXF");
}

// A non-ASCII character is one character however it is encoded; a name that the ANSI code
// page cannot spell cannot be named by the loader, and is no match.
TEST_F(FileFinderWin32Test, QuestionMarkIsOneCharacterOfTheName) {
    if (::GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is not 1252";
    Make(L"RF_\u00e91.AXF");
    EXPECT_EQ(FirstMatch("RF_??.AXF"),
              "RF_\xe9"
              "1.AXF");
    EXPECT_EQ(FirstMatch("RF_???.AXF"), "none");
    Make(L"KDX\u03a91234.AXF");  // Greek: not in code page 1252
    EXPECT_EQ(FirstMatch("KDX?????.AXF"), "none");
}

TEST_F(FileFinderWin32Test, SeveralMatchesGiveTheFirstByByteOrderOfTheirNames) {
    // A case-blind listing order would put "rf_a000.axf" first; byte order puts 'R' before 'r'.
    Make("RF_B000.AXF");
    Make("rf_a000.axf");
    Make("RF_A999.AXF");
    Make("Revision02/KDX22222.AXF");
    Make("Revision02/kdx11111.axf");
    Make("Revision02/KDX33333.AXF");
    for (int repeat = 0; repeat < 3; ++repeat) {
        EXPECT_EQ(FirstMatch("RF_????.AXF"), "RF_A999.AXF");
        EXPECT_EQ(FirstMatch("revision02\\KDX?????.AXF"), "KDX22222.AXF");
        EXPECT_EQ(FirstMatch("REVISION02/kdx?????.axf"), "KDX22222.AXF");
    }
}

TEST_F(FileFinderWin32Test, PatternsFindNothingWhereThereIsNoDirectoryOrName) {
    Make("Revision02/KDX12345.AXF");
    EXPECT_EQ(FirstMatch("Revision03\\KDX?????.AXF"), "none");
    EXPECT_EQ(FirstMatch("KDX?????.AXF"), "none");
    EXPECT_EQ(FirstMatch("Revision02\\"), "none");
    EXPECT_EQ(FirstMatch(""), "none");
}

class TakeFileWin32Test : public test::FileScratch {
protected:
    TakenFile Take(std::string_view path, std::uint64_t maxBytes = 1000) {
        err_.str("");
        return TakeFile(path, maxBytes, err_);
    }
    // What was said on `err`, without the program's name before the first ": ".
    std::string Said() const {
        const std::string said = err_.str();
        const auto colon = said.find(": ");
        return colon == std::string::npos ? said : said.substr(colon + 2);
    }
    std::ostringstream err_;
};

TEST_F(TakeFileWin32Test, ARegularFileIsTakenWholeUpToItsLimit) {
    Make("Revision02/INIT.AXF", "0123456789");
    const TakenFile taken = Take("revision02\\init.axf", 10);
    EXPECT_EQ(taken.status, TakenFile::Status::Taken);
    EXPECT_EQ(std::string(taken.bytes.begin(), taken.bytes.end()), "0123456789");
    EXPECT_EQ(taken.path.generic_string(), "revision02/init.axf");
    EXPECT_EQ(err_.str(), "");
    Make("EMPTY.AXF", "");
    EXPECT_EQ(Take("EMPTY.AXF").status, TakenFile::Status::Taken);
}

TEST_F(TakeFileWin32Test, WhatIsNoRegularFileOrTooLargeIsRefusedInOneLine) {
    Make("Revision02/INIT.AXF", "0123456789");
    struct Case {
        std::string_view path;
        TakenFile::Status status;
        std::string said;
    } const cases[] = {
        {"Revision02", TakenFile::Status::NotAFile,
         "Revision02 is a directory, not a regular file\n"},
        {"Revision02\\INIT.AXF", TakenFile::Status::Refused,
         "Revision02\\INIT.AXF is 10 bytes long, more than the 9 bytes allowed\n"},
        {"NUL", TakenFile::Status::NotAFile, "NUL is a character device, not a regular file\n"},
        {"Revision02\\MISSING.AXF", TakenFile::Status::Missing, ""},
        {"Revision03\\INIT.AXF", TakenFile::Status::Missing, ""},
    };
    for (const auto& c : cases) {
        const TakenFile taken = Take(c.path, 9);
        EXPECT_EQ(taken.status, c.status) << c.path;
        EXPECT_EQ(Said(), c.said) << c.path;
        EXPECT_TRUE(taken.bytes.empty()) << c.path;
    }
}

TEST_F(TakeFileWin32Test, TheMessageStartsWithTheProgramsOwnName) {
    Make("Revision02/");
    Take("Revision02");
    EXPECT_EQ(err_.str().rfind("windows_file_tests: Revision02 is a directory", 0), 0u)
        << err_.str();
}

TEST_F(TakeFileWin32Test, AFileThatAnotherProgramWritesIsNotTaken) {
    Make("INIT.AXF", "0123456789");
    HANDLE writer = ::CreateFileW(L"INIT.AXF", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Take("INIT.AXF").status, TakenFile::Status::Missing);
    ::CloseHandle(writer);
    EXPECT_EQ(Take("INIT.AXF").status, TakenFile::Status::Taken);
}

}  // namespace
}  // namespace vantrel::platform
