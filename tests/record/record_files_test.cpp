// The files records go to: appending under a lock with rotation, transcripts and how many are
// kept, the history table.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/state_files.h"
#include "record/load_history.h"
#include "record/recorded_load.h"
#include "record/transcript.h"
#include "support/file_lines.h"
#include "support/working_directory.h"

namespace vantrel::record {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Appends to `file` in its directory, which is created private when missing.
std::optional<std::string> AppendLine(const fs::path& file, std::string_view line,
                                      std::uintmax_t rotateBytes) {
    // The directory is opened before the file is touched, and the line then goes in through that
    // open directory by bare file name.
    const platform::PrivateDirectory directory(file.parent_path(), true);
    // An empty optional means the line was written and text says why not, which is why the tests
    // below expect false from a good append.
    if (!directory.isOpen()) return directory.failure();
    return directory.appendLine(file.filename().string(), line, rotateBytes);
}

// The size is looked at before a line is added, not after: a file may end up past the limit and
// stays in place until the next append finds it so.
TEST(AppendLine, RotatesOnceTheFileHasReachedTheLimitKeepingOneOldFile) {
    test::WorkingDirectory work;
    const fs::path file = work.path() / "state" / "loads.jsonl";
    const fs::path old = work.path() / "state" / "loads.jsonl.1";
    const std::string line(59, 'x');  // 60 bytes with its newline
    // The tag goes in front of the 59 characters, so a line takes 61 bytes in the file. One line
    // is below the limit of 100; two make 122 and are past it.
    auto append = [&](char tag) { EXPECT_FALSE(AppendLine(file, tag + line, 100)); };

    append('1');
    append('2');  // 60 bytes were below the limit
    EXPECT_FALSE(fs::exists(old));
    append('3');  // 120 bytes have reached it
    EXPECT_EQ(test::ReadLines(old), (std::vector<std::string>{'1' + line, '2' + line}));
    EXPECT_EQ(test::ReadLines(file), std::vector<std::string>{'3' + line});
    append('4');
    append('5');
    EXPECT_EQ(test::ReadLines(old), (std::vector<std::string>{'3' + line, '4' + line}));
    EXPECT_EQ(test::ReadLines(file), std::vector<std::string>{'5' + line});
}

// The single-instance lock may live in the same state directory, which it wants private.
TEST(AppendLine, CreatesTheMissingDirectoriesPrivateToTheUser) {
    test::WorkingDirectory work;
    const fs::path file = work.path() / "state" / "vantrel-bootloader" / "loads.jsonl";

    // One call has to create two levels, "state" and the directory below it, since the working
    // directory starts without either.
    ASSERT_FALSE(AppendLine(file, "{}", 100));

#ifndef _WIN32  // there the access list that a directory inherits keeps it private
    // Both new levels are checked, as a private leaf below an open parent would pass a check of
    // the leaf alone. The mask leaves out bits such as set-group-ID, which a parent directory can
    // pass on.
    for (const auto& directory : {file.parent_path(), file.parent_path().parent_path()}) {
        EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all)
            << directory;
    }
#endif
    EXPECT_EQ(test::ReadLines(file), std::vector<std::string>{"{}"});
}

// The threads share nothing but the path: each append opens the directory anew, so the lock alone
// keeps them apart. With lines of 9001 bytes a file reaches 200,000 at its 23rd line (207,023), so
// 600 lines make 26 rotations and leave 23 lines in the old file and 2 in the current one.
TEST(AppendLine, WritersAtOnceNeverMixTheirLinesAcrossRotations) {
    test::WorkingDirectory work;
    const fs::path file = work.path() / "loads.jsonl";
    constexpr int kWriters = 4;
    constexpr int kLines = 150;
    // Lines larger than a pipe's atomic write, and a limit that rotates many times meanwhile.
    constexpr std::size_t kLineBytes = 9000;
    constexpr std::uintmax_t kRotateBytes = 200'000;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
            for (int index = 0; index < kLines; ++index) {
                // The prefix identifies the line and the fill letter repeats who wrote it, so a
                // piece of another writer's line shows up inside this one. Writer 2 fills with
                // 'c'.
                std::string line = std::to_string(writer) + ":" + std::to_string(index) + ":";
                line.resize(kLineBytes, static_cast<char>('a' + writer));
                EXPECT_FALSE(AppendLine(file, line, kRotateBytes));
            }
        });
    }
    for (auto& writer : writers) writer.join();

    // The suffix goes after the whole name, giving "loads.jsonl.1"; replacing the extension would
    // name another file.
    fs::path old = file;
    old += ".1";
    std::set<std::string> seen;
    std::vector<std::string> lines = test::ReadLines(old);
    const auto current = test::ReadLines(file);
    lines.insert(lines.end(), current.begin(), current.end());
    // Rotations have dropped most of the 600 lines by now, so the loop checks the lines that
    // remain and does not look for missing ones.
    for (const auto& line : lines) {
        // A torn or joined line fails here first. The assertion also ends the test before an empty
        // line could reach the index below.
        ASSERT_EQ(line.size(), kLineBytes) << line.substr(0, 20);
        // This turns the first digit back into the writer's letter, which works while writer
        // numbers have one digit.
        const char fill = static_cast<char>('a' + (line[0] - '0'));
        EXPECT_EQ(line.find_first_not_of(fill, line.rfind(':') + 1), std::string::npos)
            << line.substr(0, 20);
        // The key is the text before the last colon, such as "2:17"; a line left in both files by
        // a rotation would be inserted twice.
        EXPECT_TRUE(seen.insert(line.substr(0, line.rfind(':'))).second)
            << "twice: " << line.substr(0, 20);
    }
    // Both files hold whole lines only, and the current one was rotated in time.
    EXPECT_EQ(lines.size() * (kLineBytes + 1), fs::file_size(old) + fs::file_size(file));
    // A file passes the limit by the line that crosses it; the bound leaves room for one such line
    // from each writer.
    EXPECT_LT(fs::file_size(file), kRotateBytes + kWriters * kLineBytes);
}

struct RunCase {
    const char* name;
    std::size_t blockBytes;
    int blocks;
    std::string expected;  // the run's line after its time
};

// GoogleTest finds this by its name and prints the case's name in messages in place of the raw
// bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class TranscriptRun : public ::testing::TestWithParam<RunCase> {};

// Image bytes that go out one block after another make one line; other events end it.
TEST_P(TranscriptRun, SummarisesImageBytesWithTheirRangeAndEnds) {
    const auto& c = GetParam();
    Bytes image(c.blockBytes * static_cast<std::size_t>(c.blocks));
    // The values wrap at 256, so the expected tail can be worked out: of 3000 bytes the last 16
    // start at offset 2984, which is 168 modulo 256, or A8.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
    Transcript transcript;
    transcript.portOpened("COM2", "/dev/ttyUSB0", 19200);
    transcript.rateChanged(57600);
    // The file is given as one byte longer than what is sent, so the two numbers in the event line
    // cannot be swapped unnoticed.
    transcript.imageStarted("INIT.AXF", "Revision03/init.axf",
                            static_cast<std::int32_t>(image.size()) + 1,
                            static_cast<std::int32_t>(image.size()));
    // The blocks are handed over in order and without gaps; the transcript has to join them
    // itself, as no call tells it that a run is complete.
    for (int block = 0; block < c.blocks; ++block) {
        transcript.lineBytes(
            LineDirection::Out,
            std::span(image).subspan(static_cast<std::size_t>(block) * c.blockBytes, c.blockBytes));
    }
    // A byte in the other direction closes the run, so its summary must come before this event in
    // the text.
    transcript.lineBytes(LineDirection::In, std::vector<std::uint8_t>{0x07});
    transcript.imageSent();
    // With the image sent, outgoing bytes are listed plainly again, without an image name or a
    // range.
    transcript.lineBytes(LineDirection::Out, std::vector<std::uint8_t>{0x09, 0x07});

    std::vector<std::string> events;
    std::istringstream text(transcript.text());
    for (std::string line; std::getline(text, line);) {
        // The time may be padded on the left, so the search for the space that ends it starts at
        // its first character. The time itself differs from run to run and is cut off.
        auto time = line.find_first_not_of(' ');
        events.push_back(line.substr(line.find(' ', time) + 1));
    }
    // Comparing the whole list also fixes the number of events: a run split by block would add
    // lines.
    EXPECT_EQ(events,
              (std::vector<std::string>{
                  "open COM2 on /dev/ttyUSB0 at 19200 baud", "rate 57600 baud",
                  "image INIT.AXF (Revision03/init.axf): " + std::to_string(image.size() + 1) +
                      " bytes, " + std::to_string(image.size()) + " to send",
                  c.expected, "in 57600: 07", "image INIT.AXF sent", "out 57600: 09 07"}));
}

// The 32-byte case is the boundary: the first and last 16 already cover the run, so nothing is
// left out and no dots appear. One-byte blocks show that joining does not depend on the block
// size.
INSTANTIATE_TEST_SUITE_P(
    Runs, TranscriptRun,
    ::testing::Values(RunCase{"ThreeBlocksShowTheirFirstAndLast16", 1000, 3,
                              "out 57600 image INIT.AXF bytes 0-2999 (3000): 00 01 02 03 04 05 06 "
                              "07 08 09 0A 0B 0C 0D 0E 0F ... "
                              "A8 A9 AA AB AC AD AE AF B0 B1 B2 B3 B4 B5 B6 B7"},
                      RunCase{"ThirtyTwoBytesShowEveryByte", 16, 2,
                              "out 57600 image INIT.AXF bytes 0-31 (32): 00 01 02 03 04 05 06 07 "
                              "08 09 0A 0B 0C 0D 0E 0F 10 11 "
                              "12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F"},
                      RunCase{"ByteByByte", 1, 3,
                              "out 57600 image INIT.AXF bytes 0-2 (3): 00 01 02"}),
    [](const auto& info) { return std::string(info.param.name); });

// The load must fail here, since a completed one leaves no transcript and nothing would be added
// to the fifty.
TEST(WriteRecord, KeepsTheNewestFiftyTranscripts) {
    test::WorkingDirectory work;
    const fs::path transcripts = TranscriptDirectory(work.path());
    fs::create_directories(transcripts);
    // Fifty older transcripts, named by their start as the program names them.
    for (int index = 0; index < 50; ++index) {
        char name[64];
        // The names differ in their seconds alone, 00 to 49, so sorting by name is sorting by age.
        std::snprintf(name, sizeof name, "20200101T0000%02d.000Z-COM1.txt", index);
        std::ofstream(transcripts / name) << "old\n";
    }
    LoadRecord failed;  // ended without completing
    // The 3 is the port number, which comes back as "COM3" in the new transcript's name.
    failed.loadStarted({3, false, "", "ALLK4", ""});
    failed.loadEnded(LoadPhase::Connecting, LoadResult::TimedOut, "");
    Transcript transcript;
    std::ostringstream err;

    WriteRecord(failed, transcript, work.path(), err);

    EXPECT_EQ(err.str(), "");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(transcripts)) {
        names.push_back(entry.path().filename().string());
    }
#ifdef _WIN32
    // There a lock file stands for the directory's lock, beside the transcripts.
    std::erase(names, ".lock");
#endif
    // A directory is listed in no particular order, and the checks on the first and last name need
    // one.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 50u);
    // The fifty-first transcript pushes out second 00, so 01 is now the oldest; the new one
    // carries the current date and sorts last.
    EXPECT_EQ(names.front(), "20200101T000001.000Z-COM1.txt") << "the oldest is gone";
    EXPECT_TRUE(names.back().ends_with("-COM3.txt"));
    const auto lines = test::ReadLines(RecordsFile(work.path()));
    ASSERT_EQ(lines.size(), 1u);
    // Parsing without exceptions turns a malformed line into a value that is no object, so the
    // test fails with the line shown.
    const auto record = nlohmann::json::parse(lines[0], nullptr, false);
    ASSERT_TRUE(record.is_object()) << lines[0];
    EXPECT_EQ(record.value("transcript", ""), (transcripts / names.back()).string()) << lines[0];
}

TEST(History, ShowsTheLastLoadsOldestFirstAcrossTheRotatedFile) {
    test::WorkingDirectory work;
    // Revision and outcome are pasted in as raw JSON, so callers bring their own quotes and can
    // pass null.
    auto record = [](const std::string& started, const std::string& port,
                     const std::string& revision, const std::string& outcome, double duration) {
        return R"({"started":")" + started + R"(","port":")" + port +
               R"(","keyword":"ALLK6M","revision":{"used":)" + revision + R"(},"outcome":)" +
               outcome + R"(,"duration":)" + std::to_string(duration) + "}";
    };
    fs::path old = RecordsFile(work.path());
    old += ".1";
    ASSERT_FALSE(AppendLine(
        old,
        record("2026-12-15T09:00:00.000Z", "COM1", "\"Revision02\"",
               "\"Bootload Completed\\n\\nAll files successfully sent to test-set\"", 81.25),
        kRotateBytes));
    // The damaged line sits between the two good records in reading order, so the table must step
    // over it and still reach the rotated file.
    ASSERT_FALSE(AppendLine(RecordsFile(work.path()), "not a record", kRotateBytes));
    ASSERT_FALSE(
        AppendLine(RecordsFile(work.path()),
                   record("2026-12-16T07:48:16.123Z", "COM12", "null",
                          "\"COM Port Error - TIMED OUT\\nCannot initialise communications with "
                          "test-set\"",
                          20.5),
                   kRotateBytes));
    auto table = [&](std::size_t count) {
        std::ostringstream out;
        PrintHistory(out, work.path(), count);
        return out.str();
    };

    // Columns are as wide as their widest cell. A null revision shows as "-", a run of line breaks
    // in an outcome becomes one space, and 81.25 prints as 81.2.
    EXPECT_EQ(table(20),
              "TIME (UTC)           PORT   KEYWORD  REVISION    OUTCOME                            "
              "                  "
              "                      DURATION\n"
              "2026-12-15 09:00:00  COM1   ALLK6M   Revision02  Bootload Completed All files "
              "successfully sent to "
              "test-set                 81.2 s\n"
              "2026-12-16 07:48:16  COM12  ALLK6M   -           COM Port Error - TIMED OUT Cannot "
              "initialise "
              "communications with test-set  20.5 s\n"
              "Skipped 1 damaged line.\n");
    // With a count of one the newest record wins, and the rotated file adds nothing.
    EXPECT_EQ(table(1).find("2026-12-15"), std::string::npos);
    EXPECT_NE(table(1).find("2026-12-16 07:48:16"), std::string::npos);
}

// A keyword or outcome with terminal controls (a title change, a clear screen) is shown, not
// obeyed.
TEST(History, ShowsControlCharactersAsQuestionMarks) {
    test::WorkingDirectory work;
    // The raw literal keeps the escapes as JSON text; they become real control characters when the
    // record is parsed.
    ASSERT_FALSE(AppendLine(
        RecordsFile(work.path()),
        R"({"started":"2026-12-16T07:48:16.123Z","port":"COM1\r","keyword":"\u001b]0;owned\u0007",)"
        R"("outcome":"Bootload\u009b2J\tCompleted\u007f","duration":1})",
        kRotateBytes));
    std::ostringstream out;
    PrintHistory(out, work.path(), 20);
    // Each control character gives one question mark, even U+009B, which takes two bytes in UTF-8,
    // so the columns still line up.
    EXPECT_EQ(out.str(),
              "TIME (UTC)           PORT   KEYWORD     REVISION  OUTCOME                 DURATION\n"
              "2026-12-16 07:48:16  COM1?  ?]0;owned?  -         Bootload?2J?Completed?  1.0 s\n");
}

// The records are read from their end, a line at a time: a line far longer than any record
// (a file damaged by something else) costs neither its size in memory nor the records beside it.
TEST(History, SkipsAnOverlongLineAsDamagedInBoundedMemory) {
    test::WorkingDirectory work;
    auto record = [](const std::string& started) {
        // Keyword, revision and duration are left out: the table shows a blank for the first and
        // "-" for the other two.
        return R"({"started":")" + started + R"(","port":"COM1","outcome":"Bootload Completed"})";
    };
    fs::path old = RecordsFile(work.path());
    old += ".1";
    ASSERT_FALSE(AppendLine(old, record("2026-12-15T09:00:00.000Z"), kRotateBytes));
    constexpr std::uintmax_t kLineBytes = 64 << 20;
    {
        // A sparse file: 64 MiB of zero bytes make one line.
        std::ofstream(RecordsFile(work.path()));
        fs::resize_file(RecordsFile(work.path()), kLineBytes);
        // Append mode matters here: opening the file the default way would empty it again.
        std::ofstream(RecordsFile(work.path()), std::ios::app) << "\n";
    }
    // The raised limit keeps this append from rotating the 64 MiB file, which would overwrite the
    // old file and its record.
    ASSERT_FALSE(AppendLine(RecordsFile(work.path()), record("2026-12-16T07:48:16.123Z"),
                            kRotateBytes * 100));
    const std::string expected =
        "TIME (UTC)           PORT  KEYWORD  REVISION  OUTCOME             DURATION\n"
        "2026-12-15 09:00:00  COM1           -         Bootload Completed  -\n"
        "2026-12-16 07:48:16  COM1           -         Bootload Completed  -\n"
        "Skipped 1 damaged line.\n";
#ifdef _WIN32
    // The memory it takes is measured on POSIX only, in a child of its own.
    std::ostringstream out;
    PrintHistory(out, work.path(), 20);
    EXPECT_EQ(out.str(), expected);
#else
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // The peak is taken just before the fork, as the baseline for the child's own.
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);

    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // The child prints into memory, passes the text through the pipe and leaves by _exit,
        // which skips the exit handlers and stream buffers it shares with the test program.
        std::ostringstream out;
        PrintHistory(out, work.path(), 20);
        (void)!::write(pipe[1], out.str().data(), out.str().size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string output;
    char buffer[4096];
    // The loop ends when no write end is open, hence the parent's close above. Reading comes
    // before waiting, as a child blocked on a full pipe would never exit.
    for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child alone. Its peak may exceed the parent's by less than
    // 16 MiB, a quarter of the long line, so holding that line whole would fail.
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);

    EXPECT_EQ(output, expected);
    // ru_maxrss is in KiB; the child starts with what the parent holds.
    EXPECT_LT(usage.ru_maxrss - self.ru_maxrss, 16 << 10) << "KiB more than the parent";
#endif
}

// Neither the records file nor its directory exists here; that gives one sentence with the path,
// without a table header or an error.
TEST(History, SaysSoWhenNothingIsRecorded) {
    test::WorkingDirectory work;
    std::ostringstream out;
    PrintHistory(out, work.path(), 20);
    EXPECT_EQ(out.str(), "No load recorded in " + RecordsFile(work.path()).string() + ".\n");
}

}  // namespace
}  // namespace vantrel::record
