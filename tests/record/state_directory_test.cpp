// The state directory and what goes into it: where it is, links in it or in its place that are
// never followed, transcripts pruned by their time, records that are whole lines or nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/state_files.h"
#include "record/load_history.h"
#include "record/recorded_load.h"
#include "support/file_lines.h"
#include "support/working_directory.h"

namespace vantrel::record {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
const std::string kNotWritten = "vantrel-bootloader: load record not written: ";
const std::string kTranscriptNotWritten = "vantrel-bootloader: load transcript not written: ";

LoadRecord EndedLoad(bool completed) {
    LoadRecord record;
    record.loadStarted({3, false, "", "ALLK4", ""});
    if (completed) {
        record.loadEnded(LoadPhase::Completed, LoadResult::NoError, "");
    } else {
        record.loadEnded(LoadPhase::Connecting, LoadResult::TimedOut, "");
    }
    return record;
}

unsigned Mode(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Each file below `directory` with its content, each link with its target: what a test compares
// before and after.
std::map<fs::path, std::string> Snapshot(const fs::path& directory) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const auto relative = entry.path().lexically_relative(directory);
        if (entry.is_symlink()) {
            files[relative] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            files[relative] = test::ReadFile(entry.path());
        } else {
            files[relative] = "directory";
        }
    }
    return files;
}

// Saves XDG_STATE_HOME and puts it back.
class StateHomeEnvironment {
public:
    StateHomeEnvironment() {
        if (const char* value = std::getenv("XDG_STATE_HOME")) previous_ = value;
    }
    ~StateHomeEnvironment() {
        if (previous_) {
            ::setenv("XDG_STATE_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
    }

private:
    std::optional<std::string> previous_;
};

struct PlaceCase {
    const char* name;
    bool needsRoot;
    // Sets XDG_STATE_HOME for a test in `work`; returns where the user's state directory should
    // be, or nothing for ~/.local/state of the home that the password database gives.
    std::optional<fs::path> (*prepare)(const fs::path& work);
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class StatePlace : public ::testing::TestWithParam<PlaceCase> {
protected:
    StateHomeEnvironment environment;
    test::WorkingDirectory work;
};

TEST_P(StatePlace, FollowsTheBaseDirectoryRules) {
    if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to own files";
    auto expected = GetParam().prepare(work.path());
    if (!expected) {
        const passwd* user = ::getpwuid(::geteuid());
        ASSERT_NE(user, nullptr);
        expected = fs::path(user->pw_dir) / ".local" / "state";
    }
    EXPECT_EQ(platform::UserStateDirectory(), expected);
    EXPECT_EQ(platform::StateDirectory(), *expected / "vantrel-bootloader");
}

INSTANTIATE_TEST_SUITE_P(
    StateHome, StatePlace,
    ::testing::Values(PlaceCase{"Unset", false,
                                [](const fs::path&) -> std::optional<fs::path> {
                                    ::unsetenv("XDG_STATE_HOME");
                                    return std::nullopt;
                                }},
                      PlaceCase{"Empty", false,
                                [](const fs::path&) -> std::optional<fs::path> {
                                    ::setenv("XDG_STATE_HOME", "", 1);
                                    return std::nullopt;
                                }},
                      // Relative paths are invalid by the rules, even one that exists from here.
                      PlaceCase{"Relative", false,
                                [](const fs::path& work) -> std::optional<fs::path> {
                                    fs::create_directory(work / "state");
                                    ::setenv("XDG_STATE_HOME", "state", 1);
                                    return std::nullopt;
                                }},
                      PlaceCase{"TheUsersOwn", false,
                                [](const fs::path& work) -> std::optional<fs::path> {
                                    fs::create_directory(work / "state");
                                    ::setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
                                    return work / "state";
                                }},
                      // Not there yet: it is created when the first record is written.
                      PlaceCase{"Missing", false,
                                [](const fs::path& work) -> std::optional<fs::path> {
                                    ::setenv("XDG_STATE_HOME", (work / "new" / "state").c_str(), 1);
                                    return work / "new" / "state";
                                }},
                      // A run under `sudo -E` keeps the invoking user's variable: root's files do
                      // not go there.
                      PlaceCase{"AnotherUsers", true,
                                [](const fs::path& work) -> std::optional<fs::path> {
                                    fs::create_directory(work / "state");
                                    EXPECT_EQ(::chown((work / "state").c_str(), kNobody, kNobody),
                                              0);
                                    ::setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
                                    return std::nullopt;
                                }},
                      PlaceCase{"MissingInAnotherUsersHome", true,
                                [](const fs::path& work) -> std::optional<fs::path> {
                                    fs::create_directory(work / "home");
                                    EXPECT_EQ(::chown((work / "home").c_str(), kNobody, kNobody),
                                              0);
                                    ::setenv("XDG_STATE_HOME",
                                             (work / "home" / ".local" / "state").c_str(), 1);
                                    return std::nullopt;
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StateDirectory, AMissingStateHomeIsCreatedPrivateWithTheFirstRecord) {
    StateHomeEnvironment environment;
    test::WorkingDirectory work;
    ::setenv("XDG_STATE_HOME", (work.path() / "new" / "state").c_str(), 1);
    const auto state = platform::StateDirectory();
    // Anywhere else (the home of the user running the tests) is not written to.
    ASSERT_EQ(state, work.path() / "new" / "state" / "vantrel-bootloader");
    EXPECT_FALSE(fs::exists(work.path() / "new")) << "nothing made by asking where";
    std::ostringstream err;

    WriteRecord(EndedLoad(false), Transcript(), *state, err);

    EXPECT_EQ(err.str(), "");
    for (const auto& directory : {work.path() / "new", work.path() / "new" / "state", *state,
                                  TranscriptDirectory(*state)}) {
        EXPECT_EQ(Mode(directory), 0700u) << directory;
    }
    EXPECT_EQ(Mode(RecordsFile(*state)), 0600u);
    ASSERT_EQ(test::ReadLines(RecordsFile(*state)).size(), 1u);
    const auto record = nlohmann::json::parse(test::ReadLines(RecordsFile(*state))[0]);
    EXPECT_EQ(Mode(record["transcript"].get<std::string>()), 0600u);
}

// Someone else's files, as a link planted in the state directory's place would reach them:
// sixty named as transcripts and a loads.jsonl.
fs::path MakeVictim(const fs::path& work) {
    const fs::path victim = work / "victim";
    fs::create_directory(victim);
    for (int index = 0; index < 60; ++index) {
        char name[64];
        std::snprintf(name, sizeof name, "20200101T0000%02d.000Z-COM1.txt", index);
        std::ofstream(victim / name) << "someone else's file " << index << "\n";
    }
    std::ofstream(victim / "loads.jsonl") << "someone else's file\n";
    return victim;
}

struct PlantCase {
    const char* name;
    bool needsRoot;
    // Prepares the program's state directory `state` (not there yet); `victim` is what a link
    // planted in it may point at.
    void (*plant)(const fs::path& state, const fs::path& victim);
    // What the one line on standard error says: of the transcript when the record still goes
    // in, else of the record; nothing when both are written whole.
    const char* refusal;
    // Whether the record still goes into the state directory's loads.jsonl.
    bool recorded;
};

void PrintTo(const PlantCase& c, std::ostream* out) { *out << c.name; }

void MakePrivate(const fs::path& directory) {
    fs::create_directories(directory);
    ::chmod(directory.c_str(), 0700);
}

class PlantedLink : public ::testing::TestWithParam<PlantCase> {};

// The record of a failed load: a transcript is written, the transcripts are pruned and a line
// is appended. Whatever was planted, nothing outside the state directory changes.
TEST_P(PlantedLink, IsNeverFollowedForWritingOrRemoving) {
    if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to own files";
    test::WorkingDirectory work;
    const fs::path victim = MakeVictim(work.path());
    const fs::path state = work.path() / "state" / "vantrel-bootloader";
    fs::create_directories(state.parent_path());
    GetParam().plant(state, victim);
    const auto before = Snapshot(victim);
    std::ostringstream err;

    WriteRecord(EndedLoad(false), Transcript(), state, err);

    EXPECT_EQ(Snapshot(victim), before);
    if (std::string(GetParam().refusal).empty()) {
        EXPECT_EQ(err.str(), "");
    } else {
        EXPECT_TRUE(
            err.str().starts_with(GetParam().recorded ? kTranscriptNotWritten : kNotWritten))
            << err.str();
        EXPECT_NE(err.str().find(GetParam().refusal), std::string::npos) << err.str();
        EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
    }
    if (GetParam().recorded) {
        const auto lines = test::ReadLines(RecordsFile(state));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(nlohmann::json::parse(lines[0], nullptr, false).is_object()) << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    StateFiles, PlantedLink,
    ::testing::Values(
        PlantCase{"StateDirectory", false,
                  [](const fs::path& state, const fs::path& victim) {
                      fs::create_directory_symlink(victim, state);
                  },
                  "vantrel-bootloader: a symbolic link, not followed", false},
        PlantCase{"RecordsFile", false,
                  [](const fs::path& state, const fs::path& victim) {
                      MakePrivate(state);
                      fs::create_symlink(victim / "loads.jsonl", RecordsFile(state));
                  },
                  "loads.jsonl: a symbolic link, not followed", false},
        // Rotation replaces the link, never what it points at.
        PlantCase{"RotatedRecordsFile", false,
                  [](const fs::path& state, const fs::path& victim) {
                      MakePrivate(state);
                      std::ofstream(RecordsFile(state)) << "{}\n";
                      fs::resize_file(RecordsFile(state), kRotateBytes);
                      fs::path rotated = RecordsFile(state);
                      rotated += ".1";
                      fs::create_symlink(victim / "loads.jsonl", rotated);
                  },
                  "", true},
        PlantCase{"TranscriptDirectory", false,
                  [](const fs::path& state, const fs::path& victim) {
                      MakePrivate(state);
                      fs::create_directory_symlink(victim, TranscriptDirectory(state));
                  },
                  "transcripts: a symbolic link, not followed", true},
        PlantCase{"StateDirectoryOpenToOthers", false,
                  [](const fs::path& state, const fs::path&) {
                      fs::create_directory(state);
                      ::chmod(state.c_str(), 0777);
                  },
                  "vantrel-bootloader: writable by others (mode 0777)", false},
        // As in a world-writable directory: another user made the state directory first.
        PlantCase{"StateDirectoryOfAnotherUser", true,
                  [](const fs::path& state, const fs::path&) {
                      ::chmod(state.parent_path().c_str(), 01777);
                      MakePrivate(state);
                      EXPECT_EQ(::chown(state.c_str(), kNobody, kNobody), 0);
                  },
                  "vantrel-bootloader: owned by user 65534", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each file that was refused is said for itself, the transcript first, in lines of their own.
TEST(PlantedLinks, ARefusedTranscriptAndARefusedRecordAreEachSaid) {
    test::WorkingDirectory work;
    const fs::path victim = MakeVictim(work.path());
    const fs::path state = work.path() / "vantrel-bootloader";
    MakePrivate(state);
    fs::create_directory_symlink(victim, TranscriptDirectory(state));
    fs::create_symlink(victim / "loads.jsonl", RecordsFile(state));
    std::ostringstream err;

    WriteRecord(EndedLoad(false), Transcript(), state, err);

    EXPECT_EQ(err.str(), kTranscriptNotWritten + TranscriptDirectory(state).string() +
                             ": a symbolic link, not followed\n" + kNotWritten +
                             RecordsFile(state).string() + ": a symbolic link, not followed\n");
}

// Read through a link, the history would show someone else's file as the user's records.
TEST(History, RefusesAStateDirectoryThatIsALink) {
    test::WorkingDirectory work;
    const fs::path victim = MakeVictim(work.path());
    std::ofstream(victim / "loads.jsonl") << R"({"started":"2026-12-16T07:48:16.123Z"})"
                                          << "\n";
    const fs::path state = work.path() / "vantrel-bootloader";
    fs::create_directory_symlink(victim, state);
    std::ostringstream out;

    const auto failure = PrintHistory(out, state, 20);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, state.string() + ": a symbolic link, not followed");
    EXPECT_EQ(out.str(), "");
}

// Pruning goes by the time a transcript's name gives, never takes the one just written (a clock
// set back names it before the others) and leaves alone what is not a transcript.
TEST(Transcripts, PruningSparesTheNewOneAndAllButTranscripts) {
    test::WorkingDirectory work;
    const fs::path victim = MakeVictim(work.path());
    const fs::path state = work.path() / "vantrel-bootloader";
    const fs::path transcripts = TranscriptDirectory(state);
    MakePrivate(transcripts);
    for (int index = 0; index < 50; ++index) {
        char name[64];
        std::snprintf(name, sizeof name, "20991231T0000%02d.000Z-COM2.txt", index);
        std::ofstream(transcripts / name) << "from a clock that ran ahead\n";
    }
    std::ofstream(transcripts / "0000-notes.txt") << "the user's own\n";
    const std::string link = "20200101T000000.000Z-COM1.txt";
    fs::create_symlink(victim / link, transcripts / link);
    const auto victimBefore = Snapshot(victim);
    std::ostringstream err;

    WriteRecord(EndedLoad(false), Transcript(), state, err);

    EXPECT_EQ(err.str(), "");
    const auto lines = test::ReadLines(RecordsFile(state));
    ASSERT_EQ(lines.size(), 1u);
    const fs::path written = nlohmann::json::parse(lines[0])["transcript"].get<std::string>();
    EXPECT_TRUE(fs::is_regular_file(written)) << written;
    EXPECT_FALSE(fs::exists(transcripts / "20991231T000000.000Z-COM2.txt")) << "the oldest";
    EXPECT_TRUE(fs::exists(transcripts / "20991231T000001.000Z-COM2.txt"));
    EXPECT_TRUE(fs::exists(transcripts / "0000-notes.txt"));
    EXPECT_TRUE(fs::is_symlink(transcripts / link));
    EXPECT_EQ(Snapshot(victim), victimBefore);
    EXPECT_EQ(std::distance(fs::directory_iterator(transcripts), fs::directory_iterator()), 52);
}

// Another load writing its transcript holds the directory: this load's transcript waits, so that
// the other load's pruning cannot remove it before this record names it.
TEST(Transcripts, WaitForTheLoadThatHoldsTheirDirectory) {
    test::WorkingDirectory work;
    const fs::path state = work.path() / "vantrel-bootloader";
    const fs::path transcripts = TranscriptDirectory(state);
    MakePrivate(transcripts);
    const int held = ::open(transcripts.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::ostringstream err;

    std::thread load([&] { WriteRecord(EndedLoad(false), Transcript(), state, err); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(fs::is_empty(transcripts)) << "written while another load held the directory";
    EXPECT_FALSE(fs::exists(RecordsFile(state)));
    ::close(held);
    load.join();

    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(transcripts), fs::directory_iterator()), 1);
    EXPECT_EQ(test::ReadLines(RecordsFile(state)).size(), 1u);
}

// A lock that is never let go (a program that hangs holding it) costs the record, never the end
// of the load: it is given up after 2 s, with one line that says why.
TEST(Records, ALockHeldForeverIsGivenUpWithinSeconds) {
    test::WorkingDirectory work;
    const fs::path state = work.path() / "vantrel-bootloader";
    MakePrivate(state);
    const int held = ::open(RecordsFile(state).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::ostringstream err;

    const auto start = std::chrono::steady_clock::now();
    WriteRecord(EndedLoad(true), Transcript(), state, err);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ::close(held);

    EXPECT_EQ(err.str(), kNotWritten + RecordsFile(state).string() +
                             ": locked by another program for more than 2 s\n");
    EXPECT_EQ(fs::file_size(RecordsFile(state)), 0u);
}

// A record cut short (a crash, a full disk) leaves a line without its newline: the next record
// starts on a line of its own, and the history shows it.
struct TornCase {
    const char* name;
    std::optional<std::string> before;  // loads.jsonl before the load; nothing: no file
    const char* separator;              // what comes between it and the new record
    bool damaged;                       // whether the history skips a damaged line
};

void PrintTo(const TornCase& c, std::ostream* out) { *out << c.name; }

class TornRecord : public ::testing::TestWithParam<TornCase> {};

TEST_P(TornRecord, TheNextRecordIsAWholeLine) {
    test::WorkingDirectory work;
    const fs::path state = work.path() / "vantrel-bootloader";
    if (GetParam().before) {
        MakePrivate(state);
        std::ofstream(RecordsFile(state), std::ios::binary) << *GetParam().before;
    }
    std::ostringstream err;

    WriteRecord(EndedLoad(true), Transcript(), state, err);

    EXPECT_EQ(err.str(), "");
    const std::string text = test::ReadFile(RecordsFile(state));
    const std::string kept = GetParam().before.value_or("") + GetParam().separator;
    ASSERT_TRUE(text.starts_with(kept)) << text;
    const std::string added = text.substr(kept.size());
    EXPECT_EQ(added.find('\n'), added.size() - 1) << added;
    EXPECT_TRUE(nlohmann::json::parse(added, nullptr, false).is_object()) << added;
    std::ostringstream history;
    PrintHistory(history, state, 20);
    EXPECT_NE(history.str().find("Bootload Completed"), std::string::npos) << history.str();
    EXPECT_EQ(history.str().ends_with("\nSkipped 1 damaged line.\n"), GetParam().damaged)
        << history.str();
    EXPECT_EQ(history.str().find("damaged") != std::string::npos, GetParam().damaged)
        << history.str();
}

INSTANTIATE_TEST_SUITE_P(
    Records, TornRecord,
    ::testing::Values(
        TornCase{"NoFile", std::nullopt, "", false},
        TornCase{"WholeLines", "{\"started\":\"2026-12-15T09:00:00.000Z\"}\n", "", false},
        TornCase{"TornLastLine", "{\"started\":\"2026-12-15T09:00:00.000Z\"}\n{\"started\":\"2026-",
                 "\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A 64 KiB tmpfs in a mount namespace of this process's own: a disk that fills up.
class SmallDisk {
public:
    explicit SmallDisk(fs::path at) : at_(std::move(at)) {
        fs::create_directory(at_);
        if (::unshare(CLONE_NEWNS) != 0) {
            problem_ = std::string("unshare: ") + std::strerror(errno);
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                   ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
            problem_ = std::string("mount: ") + std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (problem_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why there is no small disk (mounting needs root); empty when there is.
    const std::string& problem() const { return problem_; }

    // Fills what is left with the file `name`.
    void fill(const std::string& name) const {
        std::FILE* file = std::fopen((at_ / name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::setvbuf(file, nullptr, _IONBF, 0);
        const std::string block(512, 'f');
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) {
        }
        std::fclose(file);
    }

private:
    fs::path at_;
    std::string problem_;
};

TEST(FullDisk, AShortWriteIsTakenBackAndTheNextRecordIsWhole) {
    test::WorkingDirectory work;
    SmallDisk disk(work.path() / "disk");
    if (!disk.problem().empty()) GTEST_SKIP() << "no small tmpfs: " << disk.problem();
    const fs::path state = work.path() / "disk" / "vantrel-bootloader";
    MakePrivate(state);
    // A record torn by an earlier crash fills most of its page: the next one fits in part.
    std::string fragment = "{\"started\":\"2026-12-16T07:48:16.123Z\",\"keyword\":\"";
    fragment.resize(4000, 'K');
    std::ofstream(RecordsFile(state), std::ios::binary) << fragment;
    disk.fill("filler");
    std::ostringstream err;

    WriteRecord(EndedLoad(true), Transcript(), state, err);

    EXPECT_TRUE(err.str().starts_with(kNotWritten)) << err.str();
    EXPECT_NE(err.str().find(std::strerror(ENOSPC)), std::string::npos) << err.str();
    EXPECT_EQ(test::ReadFile(RecordsFile(state)), fragment) << "nothing of the record is left";

    fs::remove(work.path() / "disk" / "filler");
    err.str("");
    WriteRecord(EndedLoad(true), Transcript(), state, err);

    EXPECT_EQ(err.str(), "");
    const std::string text = test::ReadFile(RecordsFile(state));
    ASSERT_TRUE(text.starts_with(fragment + "\n{")) << text.substr(fragment.size());
    EXPECT_TRUE(nlohmann::json::parse(text.substr(fragment.size() + 1), nullptr, false).is_object())
        << text.substr(fragment.size());
    std::ostringstream history;
    PrintHistory(history, state, 20);
    EXPECT_NE(history.str().find("Bootload Completed"), std::string::npos) << history.str();
    EXPECT_TRUE(history.str().ends_with("\nSkipped 1 damaged line.\n")) << history.str();
}

}  // namespace
}  // namespace vantrel::record
