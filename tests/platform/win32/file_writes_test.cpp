// The files that the program writes on Windows: a file replaced whole, and the state directory
// with its records, rotation, locks, who else may write them, and links planted to make it write
// elsewhere.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_scratch.h"
#include "platform/replaced_file.h"
#include "platform/state_files.h"
#include "platform/win32/file_access.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/system_text.h"
#include "record/recorded_load.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using test::FileScratch;

// Each file system case builds a small tree under root() with Make, drives a ReplacedFile or a
// PrivateDirectory over it, then checks with Read and Entries both the contents and the names left
// behind, so that a stray new file or an unwanted rotation shows up too. Failures come back as
// text: an empty failure() or std::nullopt means that nothing went wrong, and otherwise the text
// starts with a path. Where the system may be unable to set up a case (another owner, an open
// access list, a link, an odd name), the test tries it, reads back what really came of it, and
// skips. The checks of descriptors, names and timestamps need no tree and call one function on
// prepared input.
std::vector<std::string> Entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so the names are sorted before they are compared with
    // a list.
    std::sort(names.begin(), names.end());
    return names;
}

using StringList = std::vector<std::string>;

// ---- ReplacedFile ----

class ReplacedFileWin32Test : public FileScratch {};

TEST_F(ReplacedFileWin32Test, TheOldTextStaysUntilTheNewOneIsWholeThenIsReplaced) {
    Make("out.json", "old");
    {
        // The constructor already makes the new file, so the directory holds two entries before
        // any text is given.
        ReplacedFile replaced(root() / "out.json");
        ASSERT_EQ(replaced.failure(), "");
        EXPECT_EQ(Read("out.json"), "old");
        EXPECT_EQ(Entries(root()).size(), 2u) << "the new file beside it";
        // The new text is in place as soon as replace returns; it does not wait for the object to
        // be destroyed.
        EXPECT_EQ(replaced.replace("new text"), std::nullopt);
        EXPECT_EQ(Read("out.json"), "new text");
    }
    // Checked after the destructor: the new file took the old one's name and left no second entry.
    EXPECT_EQ(Entries(root()), StringList{"out.json"});
}

TEST_F(ReplacedFileWin32Test, TheOldFileStaysWhenTheNewOneCannotTakeItsPlace) {
    Make("out.json", "old");
    // Held open without FILE_SHARE_DELETE: nothing may take its place meanwhile.
    HANDLE holder = ::CreateFileW((root() / "out.json").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    {
        // The holder does not disturb the constructor, which only adds a file beside the old one;
        // the failure comes at replace.
        ReplacedFile replaced(root() / "out.json");
        ASSERT_EQ(replaced.failure(), "");
        const auto failure = replaced.replace("new text");
        ASSERT_TRUE(failure.has_value());
        // rfind from position 0 tests for a prefix: the path and the colon are fixed, while the
        // reason after them is not compared.
        EXPECT_EQ(failure->rfind((root() / "out.json").string() + ": ", 0), 0u) << *failure;
    }
    ::CloseHandle(holder);
    EXPECT_EQ(Read("out.json"), "old");
    // A replace that failed still leaves the destructor to delete the new file.
    EXPECT_EQ(Entries(root()), StringList{"out.json"}) << "the new file is gone";
}

// An object destroyed without replace drops its new file, so leaving early by any path changes
// nothing.
TEST_F(ReplacedFileWin32Test, AFileNeverReplacedStaysAsItWas) {
    Make("out.json", "old");
    { ReplacedFile replaced(root() / "out.json"); }
    EXPECT_EQ(Read("out.json"), "old");
    EXPECT_EQ(Entries(root()), StringList{"out.json"});
}

TEST_F(ReplacedFileWin32Test, SaysAtOnceWhereItCannotWrite) {
    // A name that ends in a slash makes Make create a directory.
    Make("taken/");
    ReplacedFile directory(root() / "taken");
    EXPECT_EQ(directory.failure(), (root() / "taken").string() + ": Is a directory");
    ReplacedFile missing(root() / "missing" / "out.json");
    // Only the start is compared: the message names the missing directory or a path below it.
    EXPECT_EQ(missing.failure().rfind((root() / "missing").string(), 0), 0u) << missing.failure();
    // After a failed constructor, replace gives the same text again and writes nothing, so a
    // caller may check in either place.
    EXPECT_EQ(missing.replace("text"), missing.failure());
    EXPECT_EQ(Entries(root()), StringList{"taken"});
}

// ---- PrivateDirectory ----

class StateDirectoryWin32Test : public FileScratch {
protected:
    fs::path state() const { return root() / "state"; }
};

TEST_F(StateDirectoryWin32Test, LinesAreAppendedWholeAndTheFileRotates) {
    // The second argument asks for the directory to be created; with false, one that is missing
    // stays missing.
    PrivateDirectory directory(state(), true);
    ASSERT_TRUE(directory.isOpen()) << directory.failure();
    // The third argument is the size at which the file rotates. Each line takes 5 bytes with its
    // newline: the second append finds 5 bytes and does not rotate, and the file then holds 10.
    EXPECT_EQ(directory.appendLine("loads.jsonl", "aaaa", 10), std::nullopt);
    EXPECT_EQ(directory.appendLine("loads.jsonl", "bbbb", 10), std::nullopt);
    EXPECT_EQ(Read(state() / "loads.jsonl"), "aaaa\nbbbb\n");
    // 10 bytes reached: the file becomes loads.jsonl.1 before the line goes in.
    EXPECT_EQ(directory.appendLine("loads.jsonl", "cccc", 10), std::nullopt);
    EXPECT_EQ(Read(state() / "loads.jsonl"), "cccc\n");
    EXPECT_EQ(Read(state() / "loads.jsonl.1"), "aaaa\nbbbb\n");
    // This brings the file to 10 bytes again, so the next append rotates a second time and
    // replaces loads.jsonl.1. One older file is kept, never a loads.jsonl.2.
    EXPECT_EQ(directory.appendLine("loads.jsonl", "dddd", 10), std::nullopt);
    EXPECT_EQ(directory.appendLine("loads.jsonl", "eeee", 10), std::nullopt);
    EXPECT_EQ(Read(state() / "loads.jsonl"), "eeee\n");
    EXPECT_EQ(Read(state() / "loads.jsonl.1"), "cccc\ndddd\n") << "the one before is dropped";
    EXPECT_EQ(Entries(state()), (StringList{"loads.jsonl", "loads.jsonl.1"}));
}

TEST_F(StateDirectoryWin32Test, ALineTornByACrashIsEndedBeforeTheNext) {
    // The last line has no newline, as when a program ended in the middle of a write.
    Make("state/loads.jsonl", "{\"whole\":1}\n{\"to");
    PrivateDirectory directory(state(), false);
    ASSERT_TRUE(directory.isOpen()) << directory.failure();
    EXPECT_EQ(directory.appendLine("loads.jsonl", "{\"next\":2}", 1000), std::nullopt);
    // The torn piece is kept as a line of its own. Without the added newline it would run into the
    // next record and spoil that one as well.
    EXPECT_EQ(Read(state() / "loads.jsonl"), "{\"whole\":1}\n{\"to\n{\"next\":2}\n");
}

TEST_F(StateDirectoryWin32Test, ProgramsAppendingAtOnceNeverMixTheirLines) {
    // Created before the threads start, since each of them opens it with false and would otherwise
    // find nothing.
    PrivateDirectory directory(state(), true);
    ASSERT_TRUE(directory.isOpen()) << directory.failure();
    constexpr int kWriters = 4;
    constexpr int kLines = 50;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
            // A directory object of its own, as another program would have.
            PrivateDirectory own(state(), false);
            // Length and letter both depend on the writer: writer 2 writes 102 times 'c'. A line
            // cut short, joined to another or mixed with one fails the comparison below.
            const std::string line(100 + writer, static_cast<char>('a' + writer));
            for (int i = 0; i < kLines; ++i) {
                EXPECT_EQ(own.appendLine("loads.jsonl", line, 8000), std::nullopt);
            }
        });
    }
    // The files are read only once each writer is done, so a line still being written cannot be
    // taken for a torn one.
    for (auto& writer : writers) writer.join();
    std::vector<int> counts(kWriters);
    for (const char* name : {"loads.jsonl", "loads.jsonl.1"}) {
        std::string text = Read(state() / name);
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            // A file that ends without a newline means that a line was not written whole.
            ASSERT_NE(end, std::string::npos) << name << " ends in a newline";
            const std::string line = text.substr(start, end - start);
            // An empty line gets -1 and so fails the range check. That check comes first in the
            // condition, which keeps a bad number out of the length below and out of the index
            // into counts.
            const int writer = line.empty() ? -1 : line[0] - 'a';
            ASSERT_TRUE(writer >= 0 && writer < kWriters &&
                        line == std::string(100 + writer, line[0]))
                << "a mixed line in " << name << ": " << line;
            ++counts[writer];
            start = end + 1;
        }
    }
    // 8000 bytes rotate once or twice: what went to a loads.jsonl.1 dropped since is not counted.
    const int kept = counts[0] + counts[1] + counts[2] + counts[3];
    // 200 lines of 101 to 104 bytes make 20500 bytes, so some are lost to rotation. The integer
    // division gives 8000 / 103 = 77 lines, about what one full file holds.
    EXPECT_GE(kept, 8000 / 103);
    // At most 4 * 50 = 200: more would mean that a line was written twice.
    EXPECT_LE(kept, kWriters * kLines);
}

TEST_F(StateDirectoryWin32Test, LinesAreReadFromTheEnd) {
    // The limit passed below is 20 bytes, so the line of 50 is too long while its neighbours fit.
    Make("state/loads.jsonl", "first\n" + std::string(50, 'x') + "\nthird\nlast\n");
    PrivateDirectory directory(state(), false);
    ASSERT_TRUE(directory.isOpen()) << directory.failure();
    std::vector<std::string> lines;
    // A line over the limit arrives as std::nullopt in its own place, and reading goes on to the
    // lines before it.
    const auto collect = [&lines](std::optional<std::string_view> line) {
        lines.emplace_back(line ? std::string(*line) : "(too long)");
        return true;
    };
    EXPECT_EQ(directory.readLinesFromEnd("loads.jsonl", 20, collect), std::nullopt);
    EXPECT_EQ(lines, (StringList{"last", "third", "(too long)", "first"}));
    lines.clear();
    EXPECT_EQ(directory.readLinesFromEnd("loads.jsonl", 20,
                                         [&lines](std::optional<std::string_view> line) {
                                             lines.emplace_back(line.value_or("?"));
                                             // The answer says whether to go on: it is true after
                                             // "last" (1 line) and false after "third" (2 lines),
                                             // so the long line is never reached.
                                             return lines.size() < 2;
                                         }),
              std::nullopt);
    EXPECT_EQ(lines, (StringList{"last", "third"})) << "stops when told";
    lines.clear();
    // A file that does not exist counts as one without lines: no failure, and the callback is not
    // called.
    EXPECT_EQ(directory.readLinesFromEnd("missing.jsonl", 20, collect), std::nullopt);
    EXPECT_TRUE(lines.empty());
}

TEST_F(StateDirectoryWin32Test, WritesNewFilesListsRegularOnesAndRemoves) {
    PrivateDirectory directory(state(), true);
    ASSERT_TRUE(directory.isOpen()) << directory.failure();
    EXPECT_EQ(directory.writeNewFile("a.txt", "text"), std::nullopt);
    EXPECT_EQ(Read(state() / "a.txt"), "text");
    // A name already taken is a failure, and the existing text is neither replaced nor added to.
    const auto again = directory.writeNewFile("a.txt", "other");
    ASSERT_TRUE(again.has_value()) << "a new file only";
    EXPECT_EQ(Read(state() / "a.txt"), "text");
    Make("state/b.txt");
    Make("state/sub/");
    // The order of the list is not promised, so it is sorted first. The directory sub is left out.
    StringList files = directory.regularFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (StringList{"a.txt", "b.txt"}));
    directory.remove("a.txt");
    // remove takes away files and leaves a directory standing, even an empty one.
    directory.remove("sub");
    EXPECT_EQ(Entries(state()), (StringList{"b.txt", "sub"}));
}

TEST_F(StateDirectoryWin32Test, AMissingDirectoryIsNoFailureUnlessItIsToBeCreated) {
    // Not open and yet no failure text: a caller must look at isOpen(), as an empty failure() does
    // not mean that the directory can be used.
    PrivateDirectory missing(state() / "below", false);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.failure(), "");
    // Neither state nor below exists yet, so the missing parent is created too.
    PrivateDirectory created(state() / "below", true);
    EXPECT_TRUE(created.isOpen()) << created.failure();
    PrivateDirectory sub = created.subdirectory("transcripts", true);
    EXPECT_TRUE(sub.isOpen()) << sub.failure();
    EXPECT_TRUE(fs::is_directory(state() / "below" / "transcripts"));
    Make("file");
    PrivateDirectory notADirectory(root() / "file", false);
    EXPECT_EQ(notADirectory.failure(), (root() / "file").string() + ": Not a directory");
    // A file stands where a parent directory is needed, so creation fails. Only the start of the
    // message is compared, as it may name the file or the path below it.
    PrivateDirectory beyondAFile(root() / "file" / "state", true);
    EXPECT_FALSE(beyondAFile.isOpen());
    EXPECT_EQ(beyondAFile.failure().rfind((root() / "file").string(), 0), 0u)
        << beyondAFile.failure();
}

TEST_F(StateDirectoryWin32Test, TheDirectoryLockIsHeldUntilItsObjectGoes) {
    // Held in an optional so that the object can be destroyed at a chosen moment by reset().
    std::optional<PrivateDirectory> first(std::in_place, state(), true);
    ASSERT_EQ(first->lock(), std::nullopt);
    PrivateDirectory second(state(), false);
    const auto started = std::chrono::steady_clock::now();
    // The second object waits for the lock before it gives up, so this case takes about 2 s for
    // each refused attempt.
    EXPECT_EQ(second.lock(), state().string() + ": locked by another program for more than 2 s");
    // 100 ms less than the 2 s wait, to allow for coarse timers.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
    PrivateDirectory moved(std::move(*first));
    // Destroys the object that was moved from. If it still let go of the lock, the next attempt
    // would succeed.
    first.reset();
    EXPECT_NE(second.lock(), std::nullopt) << "the moved object holds the lock";
    { PrivateDirectory gone(std::move(moved)); }
    // The last owner was destroyed in the block above, and with it the lock, so the same object
    // that was refused twice now gets it.
    EXPECT_EQ(second.lock(), std::nullopt);
}

TEST_F(StateDirectoryWin32Test, TheStateDirectoryIsInLocalAppData) {
    const wchar_t* saved = ::_wgetenv(L"LOCALAPPDATA");
    // Copied at once, because changing the environment below may make the pointer invalid. An
    // unset variable is kept as "", and setting that at the end removes the variable again.
    const std::wstring previous = saved != nullptr ? saved : L"";
    ASSERT_EQ(::_wputenv_s(L"LOCALAPPDATA", root().c_str()), 0);
    // An absolute value is taken as it stands; StateDirectory only adds the program's own folder
    // name to it.
    EXPECT_EQ(UserStateDirectory(), root());
    EXPECT_EQ(StateDirectory(), root() / "vantrel-bootloader");
    // Not an absolute path: the system's record of the folder.
    ASSERT_EQ(::_wputenv_s(L"LOCALAPPDATA", L"relative"), 0);
    PWSTR folder = nullptr;
    // KF_FLAG_DONT_VERIFY gives the path even if the folder does not exist, so the comparison does
    // not depend on the account's folders.
    ASSERT_EQ(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &folder),
              S_OK);
    EXPECT_EQ(UserStateDirectory(), fs::path(folder));
    ::CoTaskMemFree(folder);
    ::_wputenv_s(L"LOCALAPPDATA", previous.c_str());
}

TEST_F(StateDirectoryWin32Test, ADirectoryOfAnotherOwnerIsRefused) {
    Make("state/");
    PSID system = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-18", &system));
    // The security calls take a pointer to non-const characters, so they get a copy of the path
    // that they may write to.
    std::wstring name = state().native();
    // Giving a directory to another owner needs a privilege that an ordinary user lacks, so this
    // may fail. The result is judged by reading the owner back.
    const DWORD set = ::SetNamedSecurityInfoW(
        name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, system, nullptr, nullptr, nullptr);
    ::LocalFree(system);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    char* ownerText = nullptr;
    if (set == ERROR_SUCCESS &&
        ::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
        ::ConvertSidToStringSidA(owner, &ownerText);
    }
    // Worked out before the text is freed. ownerText stays null if setting or reading failed, and
    // the case is then skipped.
    const bool changed = ownerText != nullptr && std::string(ownerText) == "S-1-5-18";
    ::LocalFree(ownerText);
    ::LocalFree(descriptor);
    // Wine keeps no owner of its own for a file: it reads back as the user whatever was set.
    if (!changed) GTEST_SKIP() << "the owner of a directory cannot be changed here";
    PrivateDirectory directory(state(), false);
    EXPECT_FALSE(directory.isOpen());
    // The owner is named by SID; S-1-5-18 is the Local System account.
    EXPECT_EQ(directory.failure(), state().string() + ": owned by S-1-5-18");
}

// ---- Who else may write ----

// The SID of the user the tests run as, as SDDL writes it.
std::wstring UserSidText() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    // Receives a TOKEN_USER with the SID behind it. User.Sid points into this buffer, so the
    // buffer must live until the SID has been turned into text.
    char buffer[256];
    DWORD size = 0;
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    ::CloseHandle(token);
    wchar_t* text = nullptr;
    EXPECT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
    // Copied before LocalFree releases the system's text; empty if the conversion failed.
    std::wstring sid = text != nullptr ? text : L"";
    ::LocalFree(text);
    return sid;
}

// `sddl` with each "U" between semicolons, as in "(A;;FA;;;U)", and each "O:U" made the user.
std::wstring WithUser(std::wstring sddl) {
    const std::wstring user = UserSidText();
    // The semicolon and the bracket keep other trustees that end in U intact: ";U)" does not match
    // in "(A;;FX;;;BU)". "O:U" finds the owner.
    for (const std::wstring& mark : {std::wstring(L";U)"), std::wstring(L"O:U")}) {
        for (auto at = sddl.find(mark); at != std::wstring::npos; at = sddl.find(mark, at + 1)) {
            // The place of the U within the mark: 1 in ";U)" and 2 in "O:U". Only that letter is
            // replaced, so "O:UD:" becomes "O:", the SID, then "D:".
            const auto u = at + mark.find(L'U');
            sddl.replace(u, 1, user);
        }
    }
    return sddl;
}

// One descriptor and the verdict expected for it. The user's SID is known only at run time, so the
// text holds a mark that WithUser fills in.
struct AccessCase {
    const char* name;
    const wchar_t* sddl;  // "U": the user
    bool userOwned;       // a directory's rule: the owner must be the user
    // The exact text expected; "" means that nobody else may write.
    const char* problem;
};

// Found by GoogleTest through the type's namespace, so that a failing case is shown by its name
// and not as raw bytes.
void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

class PrivacyOfADescriptor : public ::testing::TestWithParam<AccessCase> {};

TEST_P(PrivacyOfADescriptor, NamesWhoElseMayWrite) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring sddl = WithUser(GetParam().sddl);
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        << Utf8(sddl);
    // The same descriptor can pass as a file and fail as a directory, as FileOfSystem and
    // DirectoryOfSystem show.
    EXPECT_EQ(DescriptorPrivacyProblem(descriptor, GetParam().userOwned), GetParam().problem)
        << Utf8(sddl);
    ::LocalFree(descriptor);
}

// The SID of the built-in Users group, which SDDL writes as BU.
constexpr const char* kByUsers = "writable by others (S-1-5-32-545)";

// In an entry the rights come third and the trustee last, and WD means something else in each
// place: Everyone as trustee, the right to change the access list as a right. SY and BA, the
// system and Administrators, may write without being reported. The last case lists Everyone twice
// and expects it named once, in the order of the list. The function at the end makes the case
// names part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    StateFiles, PrivacyOfADescriptor,
    ::testing::Values(
        // What %LOCALAPPDATA% gives what is made in it.
        AccessCase{"LocalAppData", L"O:UD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;U)", true,
                   ""},
        AccessCase{"ReadByEveryone", L"O:UD:(A;;FA;;;U)(A;;FR;;;WD)(A;;FX;;;BU)", true, ""},
        AccessCase{"OwnerRights", L"O:UD:(A;;FA;;;OW)", true, ""},
        // An elevated run's file: owned by Administrators, the user's to write as well.
        AccessCase{"FileOfAnElevatedRun", L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;U)", false, ""},
        AccessCase{"FileOfSystem", L"O:SYD:(A;;FA;;;SY)(A;;FA;;;U)", false, ""},
        AccessCase{"DirectoryOfSystem", L"O:SYD:(A;;FA;;;SY)(A;;FA;;;U)", true,
                   "owned by S-1-5-18"},
        AccessCase{"DirectoryOfOthers", L"O:AUD:(A;;FA;;;U)", true, "owned by S-1-5-11"},
        AccessCase{"FileOfOthers", L"O:AUD:(A;;FA;;;U)", false, "owned by S-1-5-11"},
        // FAT and exFAT keep neither owner nor access list.
        AccessCase{"NoOwner", L"D:(A;;FA;;;U)", true,
                   "no owner: a file system without access control (FAT, exFAT)"},
        AccessCase{"NoOwnerFile", L"D:(A;;FA;;;U)", false,
                   "no owner: a file system without access control (FAT, exFAT)"},
        AccessCase{"NoAccessList", L"O:U", true, "writable by others (no access list)"},
        AccessCase{"ModifyForAuthenticatedUsers",
                   L"O:UD:(A;OICI;FA;;;SY)(A;OICI;FA;;;U)(A;OICI;0x1301bf;;;AU)", true,
                   "writable by others (S-1-5-11)"},
        // Each right that changes it, alone.
        AccessCase{"WriteData", L"O:UD:(A;;FA;;;U)(A;;0x2;;;BU)", true, kByUsers},
        AccessCase{"AppendData", L"O:UD:(A;;FA;;;U)(A;;0x4;;;BU)", true, kByUsers},
        AccessCase{"DeleteChild", L"O:UD:(A;;FA;;;U)(A;;0x40;;;BU)", true, kByUsers},
        AccessCase{"Delete", L"O:UD:(A;;FA;;;U)(A;;SD;;;BU)", true, kByUsers},
        AccessCase{"WriteDac", L"O:UD:(A;;FA;;;U)(A;;WD;;;BU)", true, kByUsers},
        AccessCase{"WriteOwner", L"O:UD:(A;;FA;;;U)(A;;WO;;;BU)", true, kByUsers},
        AccessCase{"GenericWrite", L"O:UD:(A;;FA;;;U)(A;;GW;;;BU)", true, kByUsers},
        AccessCase{"GenericAll", L"O:UD:(A;;FA;;;U)(A;;GA;;;BU)", true, kByUsers},
        // Attributes change neither the contents nor who may change them.
        AccessCase{"WriteAttributes", L"O:UD:(A;;FA;;;U)(A;;0x180;;;BU)", true, ""},
        // Entries for what is created below only, and denials, give no right to write it.
        AccessCase{"InheritOnly", L"O:UD:(A;;FA;;;U)(A;OICIIO;FA;;;CO)(A;OICIIO;FA;;;BU)", true,
                   ""},
        AccessCase{"Denied", L"O:UD:(A;;FA;;;U)(D;;FA;;;WD)", true, ""},
        AccessCase{"EachOthersOnce", L"O:UD:(A;;FW;;;WD)(A;;FA;;;U)(A;;FA;;;AU)(A;;FW;;;WD)", true,
                   "writable by others (S-1-1-0, S-1-5-11)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lets Everyone write `path` as well, as what the system keeps: an access list under Windows, the
// mode's bits for others under Wine (which shows a mode as an access list, and keeps no other).
// Whether it now reads back so.
bool OpenToEveryone(const fs::path& path) {
    PSECURITY_DESCRIPTOR wanted = nullptr;
    // The user keeps full access, so the test can still read the files. There is no owner part, as
    // only the access list is set below.
    const std::wstring sddl = WithUser(L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;U)(A;;FW;;;WD)");
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &wanted, nullptr)) {
        return false;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    // Will point into the descriptor `wanted`, which must therefore not be freed until the list
    // has been set.
    PACL list = nullptr;
    ::GetSecurityDescriptorDacl(wanted, &present, &list, &defaulted);
    std::wstring name = path.native();
    const DWORD set = ::SetNamedSecurityInfoW(
        name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, list, nullptr);
    ::LocalFree(wanted);
    PSECURITY_DESCRIPTOR now = nullptr;
    // The owner is read along with the list, since a descriptor without an owner would be reported
    // for that and not for who may write.
    if (set != ERROR_SUCCESS ||
        ::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &now) != ERROR_SUCCESS) {
        return false;
    }
    // Only this exact text counts. If the system shows other writers as well, the messages
    // expected by the callers would not match, so the answer is false and they skip.
    const bool shown = DescriptorPrivacyProblem(now, false) == "writable by others (S-1-1-0)";
    ::LocalFree(now);
    return shown;
}

TEST_F(StateDirectoryWin32Test, ADirectoryOrFileThatOthersMayWriteIsRefused) {
    Make("state/loads.jsonl", "mine\n");
    Make("state/transcripts/");
    // The state directory itself stays closed to others for now; otherwise it would be refused
    // first and the entries in it never reached.
    if (!OpenToEveryone(state() / "loads.jsonl") || !OpenToEveryone(state() / "transcripts")) {
        GTEST_SKIP() << "no access list that lets others write can be set here";
    }
    const std::string byOthers = ": writable by others (S-1-1-0)";
    {
        PrivateDirectory directory(state(), false);
        ASSERT_TRUE(directory.isOpen()) << directory.failure();
        EXPECT_EQ(directory.appendLine("loads.jsonl", "theirs", 1000),
                  (state() / "loads.jsonl").string() + byOthers);
        // With a limit of 0 the file is due for rotation, so this shows that the refusal comes
        // before the rename.
        EXPECT_EQ(directory.appendLine("loads.jsonl", "theirs", 0),
                  (state() / "loads.jsonl").string() + byOthers)
            << "nor rotated";
        // Asking for creation must not get round the check on a directory that already exists.
        for (bool create : {false, true}) {
            PrivateDirectory transcripts = directory.subdirectory("transcripts", create);
            EXPECT_FALSE(transcripts.isOpen());
            EXPECT_EQ(transcripts.failure(), (state() / "transcripts").string() + byOthers);
        }
    }
    EXPECT_EQ(Read(state() / "loads.jsonl"), "mine\n");
    EXPECT_EQ(Entries(state()), (StringList{"loads.jsonl", "transcripts"}));
    // Now the directory itself is opened to others, after the object that used it has gone.
    ASSERT_TRUE(OpenToEveryone(state()));
    PrivateDirectory directory(state(), true);
    EXPECT_FALSE(directory.isOpen());
    EXPECT_EQ(directory.failure(), state().string() + byOthers);
}

// ---- Names ----

TEST(ExactUtf8, IsNothingForANameThatIsNoUtf16) {
    // An empty name is valid and gives an empty string, which is not the same as std::nullopt.
    EXPECT_EQ(ExactUtf8(L""), "");
    EXPECT_EQ(ExactUtf8(L"20261216T074816.123Z-COM3.txt"), "20261216T074816.123Z-COM3.txt");
    EXPECT_EQ(ExactUtf8(L"Łódź.txt"), "Łódź.txt");
    EXPECT_EQ(ExactUtf8(L"\xd83d\xde00.txt"), "\xf0\x9f\x98\x80.txt") << "a pair is one character";
    // A high surrogate before a plain character, a low one alone, a high one at the end, and a
    // pair in the wrong order. Putting a replacement character there would give the name of a
    // different file.
    for (const std::wstring& unpaired : {std::wstring(L"a\xd83d.txt"), std::wstring(L"a\xde00.txt"),
                                         std::wstring(L"a\xd83d"), std::wstring(L"\xde00\xd83d")}) {
        EXPECT_EQ(ExactUtf8(unpaired), std::nullopt);
    }
}

// Windows lets a file name hold an unpaired surrogate; Wine keeps its names in UTF-8 on its Unix
// file system, where none can be made, and the case is skipped.
TEST_F(StateDirectoryWin32Test, ANameThatIsNoUtf16IsLeftOutOfTheList) {
    Make("state/20261216T074816.123Z-COM3.txt");
    Make(fs::path(L"state/Łódź.txt"));
    const fs::path unpaired = state() / std::wstring(L"a\xd83d.txt");
    // CREATE_NEW makes the file under exactly this name, or fails where the file system cannot
    // hold it.
    FileHandle made(::CreateFileW(unpaired.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (made.handle == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no such name can be made here";
    PrivateDirectory directory(state(), false);
    ASSERT_TRUE(directory.isOpen()) << directory.failure();
    StringList files = directory.regularFiles();
    std::sort(files.begin(), files.end());
    // The odd name is left out without ending the list: the names that convert exactly are still
    // there.
    EXPECT_EQ(files, (StringList{"20261216T074816.123Z-COM3.txt", "Łódź.txt"}));
}

// ---- UtcTimestamp ----

std::string SecondsText(const SYSTEMTIME& time) {
    char text[32];
    // Fixed widths give 19 characters, such as 2026-12-16T07:48:16, so the text can be compared
    // directly with the start of a stamp.
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", time.wYear, time.wMonth,
                  time.wDay, time.wHour, time.wMinute, time.wSecond);
    return text;
}

TEST(UtcTimestampWin32, IsTheSystemsUtcTimeWithMilliseconds) {
    // The clock is read before and after the stamp. If the second changes in between, the stamp
    // matches one of the two.
    SYSTEMTIME before{};
    ::GetSystemTime(&before);
    const std::string stamp = UtcTimestamp();
    SYSTEMTIME after{};
    ::GetSystemTime(&after);
    // 19 characters up to the seconds, then a dot, three digits and Z: 19 + 1 + 3 + 1 = 24.
    ASSERT_EQ(stamp.size(), 24u) << stamp;
    const std::string seconds = stamp.substr(0, 19);
    EXPECT_TRUE(seconds == SecondsText(before) || seconds == SecondsText(after))
        << stamp << " between " << SecondsText(before) << " and " << SecondsText(after);
    EXPECT_EQ(stamp[19], '.');
    // The cast is needed because std::isdigit is undefined for negative values, which a plain char
    // may hold.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[20])) &&
                std::isdigit(static_cast<unsigned char>(stamp[21])) &&
                std::isdigit(static_cast<unsigned char>(stamp[22])))
        << stamp;
    EXPECT_EQ(stamp.back(), 'Z');
}

// ---- Links planted in the state directory's place or in it ----

// Plants a link `link` to `target`: a symbolic link as the system makes it, else a Unix one
// under Wine. Whether the entry is now a link, as its attributes say.
bool PlantLink(const fs::path& link, const fs::path& target, bool directory) {
    // Windows makes links to files and to directories of different kinds, so the caller has to say
    // which. The second flag lets an ordinary user make one where the system is set to allow it.
    const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) ||
        ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Wine's CreateSymbolicLinkW makes nothing (and says it did), while a Unix symbolic
        // link shows under Wine as a reparse point.
        const auto relative = target.lexically_relative(link.parent_path()).generic_wstring();
        const auto unixLink = test::FileScratch::UnixName(link);
        // Without a Unix name there is nothing more to try, and the check at the end answers
        // false.
        if (unixLink) {
            test::FileScratch::StartUnix(L"ln -s " + relative + L" " + *unixLink);
            // The command runs as a process of its own, so the link may appear only some time
            // after it was started.
            test::FileScratch::WaitUntil(
                [&link] { return ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
        }
    }
    // These are the attributes of the link itself, not of its target, so a target shown in the
    // link's place is not mistaken for a link.
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Where links cannot be made (Windows without the privilege), or do not show as links (Wine 8
// shows a Unix link to a directory as a reparse point, but one to a file as the file itself),
// the case is skipped.
class PlantedLinkWin32Test : public FileScratch {
protected:
    // The target has contents and an empty folder of its own, so that anything written through a
    // link leaves a trace there.
    void SetUp() override {
        Make("elsewhere/loads.jsonl", "someone else's\n");
        Make("elsewhere/transcripts/");
        Make("state/");
    }
    fs::path state() const { return root() / "state"; }
    fs::path elsewhere() const { return root() / "elsewhere"; }
    static constexpr const char* kRefused = ": a link or junction, not followed";

    // Three checks for three kinds of damage: a line appended to the file, a file added or renamed
    // by rotation, and a transcript written into the folder.
    void ExpectElsewhereUntouched() {
        EXPECT_EQ(Read(elsewhere() / "loads.jsonl"), "someone else's\n");
        EXPECT_EQ(Entries(elsewhere()), (StringList{"loads.jsonl", "transcripts"}));
        EXPECT_TRUE(Entries(elsewhere() / "transcripts").empty());
    }
};

TEST_F(PlantedLinkWin32Test, InTheDirectorysPlaceIsRefused) {
    // The link needs this name. The directory is still empty here, so fs::remove can take it away.
    fs::remove(state());
    if (!PlantLink(state(), elsewhere(), true)) GTEST_SKIP() << "no link to a directory here";
    for (bool create : {false, true}) {
        PrivateDirectory directory(state(), create);
        EXPECT_FALSE(directory.isOpen());
        EXPECT_EQ(directory.failure(), state().string() + kRefused);
        // A directory that did not open refuses to write and returns a failure, even if the caller
        // never looked at isOpen().
        EXPECT_NE(directory.appendLine("loads.jsonl", "mine", 1000), std::nullopt);
    }
    ExpectElsewhereUntouched();
}

TEST_F(PlantedLinkWin32Test, ASubdirectoryInItsPlaceIsRefusedAndNotRemoved) {
    if (!PlantLink(state() / "transcripts", elsewhere() / "transcripts", true)) {
        GTEST_SKIP() << "no link to a directory here";
    }
    PrivateDirectory directory(state(), false);
    ASSERT_TRUE(directory.isOpen()) << directory.failure();
    for (bool create : {false, true}) {
        PrivateDirectory transcripts = directory.subdirectory("transcripts", create);
        EXPECT_FALSE(transcripts.isOpen());
        EXPECT_EQ(transcripts.failure(), (state() / "transcripts").string() + kRefused);
        // The refused subdirectory takes neither files nor a lock, either of which would have
        // ended up in the link's target.
        EXPECT_NE(transcripts.writeNewFile("t.txt", "mine"), std::nullopt);
        EXPECT_NE(transcripts.lock(), std::nullopt);
    }
    EXPECT_TRUE(directory.regularFiles().empty());
    // A link to a directory is treated like a directory: remove leaves it in place.
    directory.remove("transcripts");
    EXPECT_EQ(Entries(state()), StringList{"transcripts"});
    ExpectElsewhereUntouched();
}

TEST_F(PlantedLinkWin32Test, AFileInItIsNeverWrittenThroughAndOnlyTheLinkIsRemoved) {
    // Two links to one target: loads.jsonl for appending and rotation, a.txt for creating, reading
    // and removing.
    if (!PlantLink(state() / "loads.jsonl", elsewhere() / "loads.jsonl", false) ||
        !PlantLink(state() / "a.txt", elsewhere() / "loads.jsonl", false)) {
        GTEST_SKIP() << "no link to a file shows as one here";
    }
    PrivateDirectory directory(state(), false);
    ASSERT_TRUE(directory.isOpen()) << directory.failure();
    const std::string prefix = state().string() + "\\";
    EXPECT_EQ(directory.appendLine("loads.jsonl", "mine", 1000), prefix + "loads.jsonl" + kRefused);
    // A limit of 0 asks for rotation first. The link must not be renamed to loads.jsonl.1 either.
    EXPECT_EQ(directory.appendLine("loads.jsonl", "mine", 0), prefix + "loads.jsonl" + kRefused)
        << "nor rotated";
    EXPECT_NE(directory.writeNewFile("a.txt", "mine"), std::nullopt);
    // Reading is refused as well, so a link cannot pass off a file from elsewhere as a record.
    EXPECT_EQ(directory.readLinesFromEnd("a.txt", 100,
                                         [](std::optional<std::string_view>) { return true; }),
              prefix + "a.txt" + kRefused);
    EXPECT_TRUE(directory.regularFiles().empty()) << "links are no regular files";
    // Removes the link under this name and not its target, which is checked below.
    directory.remove("a.txt");
    EXPECT_EQ(Entries(state()), StringList{"loads.jsonl"}) << "the link went";
    ExpectElsewhereUntouched();
}

// A file with other names, planted under the name of a state file: what the program writes there
// would land in a file elsewhere.
TEST_F(PlantedLinkWin32Test, AHardLinkInItIsNeverWrittenThrough) {
    // One name for each way of writing: appending, locking and creating a new file.
    for (const char* name : {"loads.jsonl", ".lock", "t.txt"}) {
        if (!::CreateHardLinkW((state() / name).c_str(), (elsewhere() / "loads.jsonl").c_str(),
                               nullptr)) {
            GTEST_SKIP() << "no hard link can be made here";
        }
    }
    PrivateDirectory directory(state(), false);
    ASSERT_TRUE(directory.isOpen()) << directory.failure();
    const std::string prefix = state().string() + "\\";
    // The count includes the original: one name in elsewhere and the three made here.
    const std::string refused = ": a hard link (4 names), not written";
    EXPECT_EQ(directory.appendLine("loads.jsonl", "mine", 1000), prefix + "loads.jsonl" + refused);
    EXPECT_EQ(directory.appendLine("loads.jsonl", "mine", 0), prefix + "loads.jsonl" + refused)
        << "nor rotated";
    // The lock is kept in a file named .lock in the directory, so that file is checked like the
    // records.
    EXPECT_EQ(directory.lock(), prefix + ".lock" + refused);
    EXPECT_NE(directory.writeNewFile("t.txt", "mine"), std::nullopt);
    // The three names are still there and there is no loads.jsonl.1, so nothing was rotated or
    // replaced.
    EXPECT_EQ(Entries(state()), (StringList{".lock", "loads.jsonl", "t.txt"}));
    ExpectElsewhereUntouched();
}

// The record of a failed load whose transcripts folder is a link: the record is written, naming
// no transcript, and the line says what was not.
TEST_F(PlantedLinkWin32Test, ARecordWrittenWithoutItsTranscriptSaysSo) {
    if (!PlantLink(state() / "transcripts", elsewhere() / "transcripts", true)) {
        GTEST_SKIP() << "no link to a directory here";
    }
    record::LoadRecord failed;
    failed.loadStarted({3, false, "", "ALLK4", ""});
    failed.loadEnded(LoadPhase::Connecting, LoadResult::TimedOut, "");
    std::ostringstream err;

    // The transcript's failure is reported on err and does not stop the record from being written.
    record::WriteRecord(failed, record::Transcript(), state(), err);

    // The whole output is compared, so this also shows that nothing else was reported.
    EXPECT_EQ(err.str(), "vantrel-bootloader: load transcript not written: " +
                             (state() / "transcripts").string() + kRefused + "\n");
    const std::string records = Read(state() / "loads.jsonl");
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 1) << records;
    // The record must not point to a transcript that was not written, so the field is null.
    EXPECT_NE(records.find("\"transcript\":null"), std::string::npos) << records;
    ExpectElsewhereUntouched();
}

}  // namespace
}  // namespace vantrel::platform
