// The worker's whole exchange with the instrument on the fake clock, read as a story of
// "<ms> <event>" lines: every open, purge, pause, rate change, command byte, image and answer
// with the fake time it happens at, so that no timed step can go missing or move unseen. The
// instrument answers through the simulator's protocol engine, each reply after its own delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instrument_protocol.h"
#include "job/load_job.h"
#include "job/load_outcome.h"
#include "link/load_context.h"
#include "link/load_observer.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "sequence/load_sequence.h"
#include "simulated_instrument.h"
#include "support/expected_line.h"
#include "support/fake_clock.h"
#include "support/firmware_sets.h"
#include "support/load_bench.h"
#include "support/scripted_instrument.h"
#include "support/working_directory.h"

namespace vantrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Story = std::vector<std::string>;

// Adds the load's own reports to the story on the line: the image it starts, each pause it
// asks for, and how it ends.
class StoryTeller final : public LoadObserver {
public:
    // Keeps references to both objects and owns neither, so they must outlive it. Sharing the
    // instrument's own event list puts the load's reports between the line events in the order in
    // which they happen, with no later merging of two lists.
    StoryTeller(test::ScriptedInstrument& instrument, test::FakeClock& clock)
        : instrument_(instrument), clock_(clock) {}

    void imageStarted(std::string_view name, std::string_view, std::int32_t fileBytes,
                      std::int32_t sizeToSend) override {
        // The two sizes differ for firmware: MORVNK6M.AXF of 1200 bytes is announced as "1199 of
        // 1200 bytes", while a loader image is announced with the same number twice, as in "2500
        // of 2500 bytes". The size to send comes first in the text although it is the last
        // parameter.
        tell("image " + std::string(name) + " " + std::to_string(sizeToSend) + " of " +
             std::to_string(fileBytes) + " bytes");
    }
    void pauseStarted(std::chrono::milliseconds planned) override {
        // Told when the pause begins, before the clock moves, so the time on the row is the start
        // of the pause and the time on the next row shows how long it really took.
        tell("pause " + std::to_string(planned.count()) + " ms");
    }
    // The end: the phase and result the window reads, and the box it shows for them.
    void loadEnded(LoadPhase phase, LoadResult result, std::string_view currentFile) override {
        std::string text = DescribeOutcome(phase, result, currentFile).text;
        // A story row has to stay on one line, so each line break of the box becomes a slash. The
        // "//" in "Bootload Completed//All files" therefore stands for two breaks in a row, that
        // is, an empty line in the box.
        std::replace(text.begin(), text.end(), '\n', '/');
        // Phase and result go in as the numbers of their enumerators, so renumbering either enum
        // changes the stories. Going by the tests below, phase 1 is Connecting, 2 Erasing, 3
        // Writing, 6 CompletedLoaderOnly and 7 Completed; result 0 is NoError, 2 TimedOut, 3
        // ChecksumFailed and 5 MaintenanceState.
        tell("ended phase " + std::to_string(static_cast<int>(phase)) + " result " +
             std::to_string(static_cast<int>(result)) + ": " + text);
    }
    // The form "<ms> <event>" with a single space after the time is a contract:
    // ProtocolLine::awaitReply and LoadStory::Collapsed both cut an event at its first space to
    // part the time from the text.
    void tell(const std::string& what) {
        instrument_.events.push_back(std::to_string(clock_.now()) + " " + what);
    }

private:
    test::ScriptedInstrument& instrument_;
    test::FakeClock& clock_;
};

// The simulator's protocol engine behind the scripted instrument: each byte written goes to
// the engine at the line's rate, its replies become readable once their delay has passed on
// the fake clock (a read waits for them), and what the engine finds wrong or how it ends a
// load joins the story.
class ProtocolLine {
public:
    // Takes the place of any earlier engine by overwriting the instrument's two hooks. Both
    // lambdas hold `this`, so the object must not be moved or copied while the instrument is in
    // use; LoadStory builds it in place with emplace for that reason. `seen_` starts at the
    // present number of events, which leaves the events of an earlier load out of account.
    ProtocolLine(test::ScriptedInstrument& instrument, test::FakeClock& clock, StoryTeller& teller,
                 sim::ProtocolSettings settings)
        : instrument_(instrument),
          clock_(clock),
          teller_(teller),
          protocol_(std::move(settings)),
          seen_(instrument.events.size()) {
        instrument_.respond = [this](std::uint8_t byte) { return receive(byte); };
        instrument_.beforeRead = [this] { awaitReply(); };
    }

    Bytes answered;                       // every byte the instrument sent
    std::vector<sim::Finding> findings;   // what it found wrong
    std::optional<sim::LoadEnd> lastEnd;  // how its last load ended
    std::uint32_t lastBaud = 0;           // the line's rate at the last byte it received

private:
    // Runs once for each byte the load writes. The engine judges the byte together with the rate
    // the line has at that moment, which is how firmware sent at the wrong speed can turn into a
    // finding. The order is fixed: findings are told first, then the end of the load, and the
    // replies are handed back last.
    Bytes receive(std::uint8_t byte) {
        // Kept for each byte, so after a load that broke off it still tells the rate at which the
        // line was left; the erase time-out test reads 57600 here.
        lastBaud = instrument_.baudRate;
        const sim::Reaction reaction = protocol_.receive(byte, instrument_.baudRate);
        for (const auto& finding : reaction.findings) {
            teller_.tell("instrument finds " + sim::Describe(finding));
            findings.push_back(finding);
        }
        if (reaction.loadFinished) {
            teller_.tell(std::string("instrument ends its load: ") +
                         sim::ToString(*reaction.loadFinished));
            lastEnd = reaction.loadFinished;
        }
        Bytes replies;
        for (const auto& reply : reaction.replies) {
            replies.push_back(reply.byte);
            // One due time is queued for each reply byte, in the order of the bytes. Replies that
            // come from the same reaction share one due time, because the delay belongs to the
            // reaction and not to the single byte.
            readyAt_.push_back(clock_.now() + reaction.replyDelay.count());
        }
        answered.insert(answered.end(), replies.begin(), replies.end());
        return replies;
    }

    // Keeps the reply times in step with what the line still holds, then lets the read wait
    // for the next reply if it is not due yet.
    void awaitReply() {
        for (; seen_ < instrument_.events.size(); ++seen_) {
            const std::string& event = instrument_.events[seen_];
            const std::string what = event.substr(event.find(' ') + 1);
            if (what.starts_with("purge in")) readyAt_.clear();
            if (what.starts_with("read ") && what != "read -" && !readyAt_.empty()) {
                readyAt_.pop_front();
            }
        }
        if (readyAt_.empty() || readyAt_.front() <= clock_.now()) return;
        const std::int64_t wait = readyAt_.front() - clock_.now();
        // On failure ASSERT_LE records the failure and returns at once, so the clock is not
        // advanced. Google Test allows its ASSERT macros only in functions that return void, so
        // this function has to keep that return type.
        ASSERT_LE(wait, 1000) << "a reply later than one read's time-out is not modelled";
        clock_.advance(std::chrono::milliseconds(wait));
    }

    test::ScriptedInstrument& instrument_;
    test::FakeClock& clock_;
    StoryTeller& teller_;
    sim::InstrumentProtocol protocol_;
    std::deque<std::int64_t> readyAt_;  // fake ms at which each reply still on the line arrives
    std::size_t seen_;                  // the line's events already taken into account
};

// What a test can check after a load: values read from the job record when the worker has
// returned. The strings are held as std::string copies, so an outcome stays valid after clearJob()
// has reset the record, as in the test that runs two loads one after the other.
struct Outcome {
    LoadPhase phase;
    LoadResult result;
    std::string currentFile;
    std::int32_t fileTotal;
    std::string failureDetail;
};

// The one place that knows how a load is set up: the fake clock, the in-memory instrument, the
// job record as the window writes it, the observers, and the worker run on the test's own
// thread. The tests below use only its helpers.
class LoadStory : public ::testing::Test {
protected:
    // Runs after each test, also after one whose load failed half-way or whose assertion returned
    // early, so the record is reset and the port closed before the members are destroyed.
    void TearDown() override { clearJob(); }

    // Runs one load with the argument slots (slot 0 unused) and the revision the window would
    // write; `watcher`, if any, observes it too.
    Outcome load(const std::vector<std::string>& slots, std::string_view revision = "",
                 LoadObserver* watcher = nullptr) {
        // Gives each load a fresh protocol engine. `settings_` is passed as a copy and stays
        // intact, so a second load in the same test meets the same instrument without another
        // startInstrument(). It must come before the worker starts, because this is where the
        // instrument gets its hooks.
        line_.emplace(instrument_, clock_, teller_, settings_);
        JobRecord& job = bench_.job;
        // A load that fails before it erases or writes anything still reports this phase. That is
        // why the tests for a silent handshake, a missing file or a missing port expect
        // Connecting.
        WriteJob(job, &LoadJob::phase, LoadPhase::Connecting);
        SetRevision(job, revision);
        // The count includes the unused slot 0 and decides the form of the load: {"", "Q", "0",
        // "BB"} writes 4 and gives the fast form, {"", "Q2", "ALLK4"} writes 3 and gives the plain
        // form. Leaving out the empty first entry would shift both the count and the slot numbers.
        WriteJob(job, &LoadJob::argumentCount, static_cast<std::int32_t>(slots.size()));
        for (std::size_t slot = 1; slot < slots.size(); ++slot) {
            SetArgumentSlot(job, static_cast<int>(slot), slots[slot]);
        }
        LoadObserverFanOut observers;
        // The teller is added for each load, so the story is complete whether or not a test brings
        // a watcher. The fan-out is a local object, which is enough because the worker below runs
        // to its end within this call.
        observers.add(teller_);
        if (watcher != nullptr) observers.add(*watcher);
        LoadContext load{bench_.port, job, bench_.clock, observers, bench_.stop.get_token(),
                         bench_.err};
        // Returns when the load is over. The fields below can therefore be read at once, with no
        // thread to join and no waiting in real time.
        LoadWorkerMain(load);
        return {ReadJob(job, &LoadJob::phase), ReadJob(job, &LoadJob::result),
                ReadJob(job, &LoadJob::currentFile), ReadJob(job, &LoadJob::fileTotal),
                ReadJob(job, &LoadJob::failureDetail)};
    }

    // Asks the load under way to stop, as a signal to the program does.
    void requestStop() { bench_.stop.request_stop(); }

    // The instrument the next load meets, expecting these files (relative to the working
    // directory) in this order: the simulator's protocol as `config` sets it up, in memory.
    void startInstrument(const std::vector<std::string>& files,
                         const sim::InstrumentConfig& config = {}) {
        std::vector<std::filesystem::path> paths(files.begin(), files.end());
        std::string error;
        // The values stand in the order of the members of ProtocolSettings, so a change of that
        // order has to be followed here. The files are read in this call and not during the load,
        // so the image() calls for them must come first. The settings take effect with the next
        // load(), which builds the engine from them.
        settings_ = {config.handshakeReply, sim::ReadFileSet(paths, error),
                     config.eraseDelay,     config.replyFaults,
                     config.lineFaults,     config.checksumWord};
        // A file that could not be read ends only this function, not the test that called it; the
        // test is marked as failed and runs on with the settings stored above. An empty list is a
        // valid call, used where the load ends before any image is sent.
        ASSERT_EQ(error, "");
    }

    // Clears the job record and closes the port, as the window does before its next load.
    void clearJob() {
        // Needed between two loads in one test and harmless at the end of one. It leaves
        // `settings_`, the event list and the bytes already written as they are, so story() and
        // sent() go on growing over the loads of a test.
        ResetJobFields(bench_.job);
        ClosePort(bench_.load, 0);
    }

    // What the fake clock's calendar reads.
    std::int64_t calendarSeconds() { return clock_.calendarSeconds(); }

    // Every byte the loads sent, and every byte the instrument answered to the last one.
    const Bytes& sent() const { return instrument_.written; }
    // Valid only after load() has run once, since `line_` is empty until then and dereferencing an
    // empty optional is undefined. It covers the last load alone, whereas sent() covers the loads
    // since the start of the test. lastBaud() and expectCleanLoad() have the same precondition.
    const Bytes& answered() const { return line_->answered; }
    std::uint32_t lastBaud() const { return line_->lastBaud; }

    void expectLine(const Bytes& line) const { EXPECT_EQ(sent(), line); }

    // The instrument found nothing wrong (every firmware byte came at 57600 baud in the fast
    // form, everything else at 19200) and its load ended with the closing byte.
    void expectCleanLoad() const {
        // The message after << is evaluated only when the expectation fails, that is, when there
        // is at least one finding. This is what makes front() valid here; taking it out into a
        // variable before the check would read from an empty vector on a good load.
        EXPECT_TRUE(line_->findings.empty()) << sim::Describe(line_->findings.front());
        // `lastEnd` is an optional, and an empty one is unequal to any value. A load whose end the
        // instrument never saw therefore fails here as well, not only one that ended in a fault.
        EXPECT_EQ(line_->lastEnd, sim::LoadEnd::Closed);
    }

    // The story of the loads so far, with the blocks of one image on one line and a run of
    // silent reads on one line.
    Story story() const { return Collapsed(instrument_.events); }

    // Writes an image file (`/` between directory and name) and returns its bytes. Each
    // begins as an executable file does (0x7F 'E'), so its erase head reads the same in every
    // story.
    Bytes image(const std::string& path, std::size_t size) {
        // The seed rises with each image, so two images of the same size are made from different
        // seeds and a mix-up between them can show in the bytes. It starts from zero in each test,
        // so the contents depend on the order of the image() calls and on nothing outside the
        // test.
        Bytes bytes = test::WorkingDirectory::Content(size, static_cast<std::uint8_t>(++seed_));
        // The head is written over the first two bytes, so `size` must be at least 2; the smallest
        // images used here have 10 bytes. The load sends these two bytes on their own as the erase
        // head, which is the "write 7F", "write 45" pair in the stories.
        bytes[0] = 0x7F;
        bytes[1] = 'E';
        // A bare name such as "NV_PROG.AXF" has an empty parent path and needs no directory;
        // "Revision02/NV_PROG.AXF" gets its directory made first, because opening a file for
        // writing does not create one.
        if (const auto directory = std::filesystem::path(path).parent_path(); !directory.empty()) {
            std::filesystem::create_directories(directory);
        }
        // The stream is a temporary and is closed at the end of this statement, so the bytes are
        // in the file before startInstrument() or a load reads it. Writing the same path again
        // replaces the earlier contents.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    // The story as told, one line a row, where it differs from the one expected.
    void expectStory(const Story& expected) const {
        const Story told = story();
        if (told == expected) return;
        std::string text;
        // Prints the story as rows of quoted strings with commas, in the form the expected lists
        // below have. After an intended change of the exchange the new rows can be compared with
        // the old ones, or taken over, as they stand.
        for (const auto& line : told) text += "    \"" + line + "\",\n";
        ADD_FAILURE() << "the load told another story:\n" << text;
    }

private:
    // Walks the events once. `at` marks the first event of a row and `end` the one after its last.
    // `end` starts at `at + 1` and only grows, so each pass consumes at least one event and the
    // loop ends. Only neighbours are merged: any other event between two blocks splits them into
    // two rows.
    static Story Collapsed(const std::vector<std::string>& events) {
        Story story;
        for (std::size_t at = 0; at < events.size();) {
            const auto split = events[at].find(' ');
            const std::string time = events[at].substr(0, split);
            const std::string what = events[at].substr(split + 1);
            std::size_t end = at + 1;
            auto whatAt = [&](std::size_t index) {
                return events[index].substr(events[index].find(' ') + 1);
            };
            auto timeAt = [&](std::size_t index) {
                return events[index].substr(0, events[index].find(' '));
            };
            // Blocks are the events written with a bracket. A single command byte, such as "write
            // 08", has none and keeps a row of its own, so command bytes cannot vanish into the
            // sum of an image.
            if (what.starts_with("write [")) {
                std::int64_t bytes = 0;
                while (end < events.size() && whatAt(end).starts_with("write [")) ++end;
                for (std::size_t index = at; index < end; ++index) {
                    // The text "write [" is seven characters long, so the number starts at index
                    // 7; stoll stops at the first character that is no digit and ignores the rest.
                    // Three blocks that add up to 2500 become "sent 2500 bytes in 3 blocks".
                    bytes += std::stoll(whatAt(index).substr(7));
                }
                std::string line = time + " sent " + std::to_string(bytes) + " bytes in " +
                                   std::to_string(end - at) +
                                   (end - at == 1 ? " block" : " blocks");
                // The end time appears only when it differs from the start. Sending takes no time
                // on the fake clock in the stories below, so none of them has an "until" on a
                // "sent" row; a pause that crept in between two blocks would make it appear or
                // split the row.
                if (timeAt(end - 1) != time) line += " until " + timeAt(end - 1);
                story.push_back(line);
            } else if (what == "read -") {
                while (end < events.size() && whatAt(end) == "read -") ++end;
                // A lone silent read stays as it was told. A run keeps its first and last time, so
                // its length can be checked: 11 reads from 1200 until 11200 are ten steps of 1000
                // ms after the first.
                story.push_back(end - at == 1 ? events[at]
                                              : time + " read - " + std::to_string(end - at) +
                                                    " times until " + timeAt(end - 1));
            } else {
                story.push_back(events[at]);
            }
            at = end;
        }
        return story;
    }

    // The order of the members matters. `clock_` and `instrument_` refer into `bench_`, `teller_`
    // refers to both, and the engine in `line_` refers to all three. Each is declared after what
    // it depends on, so it is built later and destroyed earlier.
    test::WorkingDirectory work_;
    test::LoadBench bench_;
    test::FakeClock& clock_ = bench_.clock;
    test::ScriptedInstrument& instrument_ = bench_.instrument;
    StoryTeller teller_{instrument_, clock_};
    sim::ProtocolSettings settings_;
    std::optional<ProtocolLine> line_;
    int seed_ = 0;
};

// An instrument that differs from the default only in its answer to the handshake; an empty
// optional makes it stay silent. Tests that use the default configuration get the answer of
// hardware revision 03, which is the D9 in their stories.
sim::InstrumentConfig Answering(std::optional<std::uint8_t> handshakeReply) {
    sim::InstrumentConfig config;
    config.handshakeReply = handshakeReply;
    return config;
}

// The instrument leaves out one reply, or answers it with the wrong byte.
sim::InstrumentConfig WithReplyFault(sim::ReplyStep step, int image,
                                     std::optional<std::uint8_t> wrongByte) {
    sim::ReplyFault fault;
    fault.step = step;
    // Counts along the list given to startInstrument(), with the loader as 0. In the baseband set
    // 1 is INIT.AXF and 2 is RF.AXF, which is why a wrong erase answer for image 1 is reported
    // with the name INIT.AXF.
    fault.image = image;
    // Tests whether a byte was given at all, not its value, so a wrong byte of 0x00 would still be
    // sent as a reply. Silence and a wrong byte exclude each other.
    fault.silent = !wrongByte;
    fault.replyByte = wrongByte;
    sim::InstrumentConfig config;
    config.replyFaults.push_back(fault);
    return config;
}

// The instrument reports this word instead of one for the data it received. The tests use 0xFFFF,
// which the load takes as the report of a failed load, and both checksum reads then give FF.
sim::InstrumentConfig WithChecksum(std::uint16_t word) {
    sim::InstrumentConfig config;
    config.checksumWord = word;
    return config;
}

// The reference story of the fast form: loader at 19200, "08 39" and a change to 57600, the six
// firmware images, "08 13" and the change back, then the checksum query and the closing byte. The
// story also fixes that the line is drained before each change of rate, so the command bytes leave
// at the old speed.
TEST_F(LoadStory, FastFullSetOnRevision02RaisesTheRateForTheFirmwareAndLowersItAfter) {
    image(test::kAllk6mRevision02.front(), 2500);
    for (std::size_t i = 1; i < test::kAllk6mRevision02.size(); ++i) {
        // Gives sizes from 1200 bytes for the first firmware image to 2700 for the sixth.
        // Different sizes tie each "sent" row to its image, so two files in the wrong order cannot
        // go unnoticed.
        image(test::kAllk6mRevision02[i], 900 + i * 300);
    }
    startInstrument(test::kAllk6mRevision02, Answering(protocol::kReplyHardwareRev02));

    load({"", "Q", "0", "ALLK6M"});

    // The 2000 ms pauses end on a full second of the calendar: one begun at 200 ends at 2000, one
    // begun at 7300 at 9000, one begun at 9100 at 11000. The 100 ms pauses last exactly 100 ms.
    // For firmware the sums are 1200 bytes in the file, 1199 to send, 2 of them as erase head and
    // 1197 in blocks.
    expectStory({
        "0 open COM1",
        "0 settings 19200",
        "0 queues 524288 32768",
        "0 purge in out",
        "0 timeouts 1000 1000",
        "0 drain",
        "0 baud 19200",
        "0 pause 100 ms",
        "100 purge in",
        "100 pause 100 ms",
        "200 write 00",
        "200 read D7",
        "200 image NV_PROG.AXF 2500 of 2500 bytes",
        "200 sent 2500 bytes in 3 blocks",
        "200 pause 2000 ms",
        "2000 write 08",
        "2000 write 39",
        "2000 pause 2000 ms",
        "4000 drain",
        "4000 baud 57600",
        "4000 pause 100 ms",
        "4100 pause 2000 ms",
        "6000 purge in",
        "6000 pause 100 ms",
        "6100 image MORVNK6M.AXF 1199 of 1200 bytes",
        "6100 purge in",
        "6100 pause 100 ms",
        "6200 write 7F",
        "6200 write 45",
        "6200 pause 100 ms",
        "6300 read C6",
        "6300 sent 1197 bytes in 2 blocks",
        "6300 image SIGPROC1.AXF 1499 of 1500 bytes",
        "6300 purge in",
        "6300 pause 100 ms",
        "6400 write 7F",
        "6400 write 45",
        "6400 pause 100 ms",
        "6500 read C6",
        "6500 sent 1497 bytes in 2 blocks",
        "6500 image GATEARR.AXF 1799 of 1800 bytes",
        "6500 purge in",
        "6500 pause 100 ms",
        "6600 write 7F",
        "6600 write 45",
        "6600 pause 100 ms",
        "6700 read C6",
        "6700 sent 1797 bytes in 2 blocks",
        "6700 image INIT.AXF 2099 of 2100 bytes",
        "6700 purge in",
        "6700 pause 100 ms",
        "6800 write 7F",
        "6800 write 45",
        "6800 pause 100 ms",
        "6900 read C6",
        "6900 sent 2097 bytes in 3 blocks",
        "6900 image RF_A1B2.AXF 2399 of 2400 bytes",
        "6900 purge in",
        "6900 pause 100 ms",
        "7000 write 7F",
        "7000 write 45",
        "7000 pause 100 ms",
        "7100 read C6",
        "7100 sent 2397 bytes in 3 blocks",
        "7100 image KDX00001.AXF 2699 of 2700 bytes",
        "7100 purge in",
        "7100 pause 100 ms",
        "7200 write 7F",
        "7200 write 45",
        "7200 pause 100 ms",
        "7300 read C6",
        "7300 sent 2697 bytes in 3 blocks",
        "7300 write 08",
        "7300 write 13",
        "7300 pause 2000 ms",
        "9000 drain",
        "9000 baud 19200",
        "9000 pause 100 ms",
        "9100 pause 2000 ms",
        "11000 purge in",
        "11000 pause 100 ms",
        "11100 write 09",
        "11100 write 07",
        "11100 write 01",
        "11100 read C5",
        "11100 write 01",
        "11100 read 40",
        "11100 pause 2000 ms",
        "13000 write 01",
        "13000 instrument ends its load: closing byte",
        "13000 ended phase 7 result 0: Bootload Completed//All files successfully sent to test-set",
    });
}

// Also shows that the case of the arguments does not matter: "q3" and "bb" work like "Q3" and
// "BB". The two bytes read after the "09 07 01" query and the next "01" form the checksum word.
// They can change with the size of an image or the order of the image() calls, and the rows must
// then be adapted.
TEST_F(LoadStory, FastBasebandSetOnRevision03TakesTheRevision03Loader) {
    image("Revision03/NV_PROG_03.AXF", 1300);
    image("Revision03/INIT.AXF", 2100);
    image("Revision03/RF.AXF", 900);
    image("Revision03/TALLIS.AXF", 1000);
    startInstrument({"Revision03/NV_PROG_03.AXF", "Revision03/INIT.AXF", "Revision03/RF.AXF",
                     "Revision03/TALLIS.AXF"});  // answers as hardware revision 03

    load({"", "q3", "0", "bb"});

    expectStory({
        "0 open COM1",
        "0 settings 19200",
        "0 queues 524288 32768",
        "0 purge in out",
        "0 timeouts 1000 1000",
        "0 drain",
        "0 baud 19200",
        "0 pause 100 ms",
        "100 purge in",
        "100 pause 100 ms",
        "200 write 00",
        "200 read D9",
        "200 image NV_PROG_03.AXF 1300 of 1300 bytes",
        "200 sent 1300 bytes in 2 blocks",
        "200 pause 2000 ms",
        "2000 write 08",
        "2000 write 39",
        "2000 pause 2000 ms",
        "4000 drain",
        "4000 baud 57600",
        "4000 pause 100 ms",
        "4100 pause 2000 ms",
        "6000 purge in",
        "6000 pause 100 ms",
        "6100 image INIT.AXF 2099 of 2100 bytes",
        "6100 purge in",
        "6100 pause 100 ms",
        "6200 write 7F",
        "6200 write 45",
        "6200 pause 100 ms",
        "6300 read C6",
        "6300 sent 2097 bytes in 3 blocks",
        "6300 image RF.AXF 899 of 900 bytes",
        "6300 purge in",
        "6300 pause 100 ms",
        "6400 write 7F",
        "6400 write 45",
        "6400 pause 100 ms",
        "6500 read C6",
        "6500 sent 897 bytes in 1 block",
        "6500 image TALLIS.AXF 999 of 1000 bytes",
        "6500 purge in",
        "6500 pause 100 ms",
        "6600 write 7F",
        "6600 write 45",
        "6600 pause 100 ms",
        "6700 read C6",
        "6700 sent 997 bytes in 1 block",
        "6700 write 08",
        "6700 write 13",
        "6700 pause 2000 ms",
        "8000 drain",
        "8000 baud 19200",
        "8000 pause 100 ms",
        "8100 pause 2000 ms",
        "10000 purge in",
        "10000 pause 100 ms",
        "10100 write 09",
        "10100 write 07",
        "10100 write 01",
        "10100 read 8B",
        "10100 write 01",
        "10100 read EF",
        "10100 pause 2000 ms",
        "12000 write 01",
        "12000 instrument ends its load: closing byte",
        "12000 ended phase 7 result 0: Bootload Completed//All files successfully sent to test-set",
    });
}

// The counterpart to the fast story: after the loader's pause the first firmware image follows at
// once, with no "08 39", no second "baud" row and no "08 13". Each image takes 200 ms, 100 after
// the purge and 100 after the erase head, so six of them lead from 2000 to 3200.
TEST_F(LoadStory, PlainFormSendsEverythingAt19200FromTheWorkingDirectory) {
    const std::vector<std::string> files = {"NV_PROG.AXF", "MORVENK4.AXF", "SIGPROC1.AXF",
                                            "GATEARR.AXF", "INIT.AXF",     "RF.AXF",
                                            "TALLIS.AXF"};
    image(files.front(), 1000);
    for (std::size_t i = 1; i < files.size(); ++i) image(files[i], 1100);
    startInstrument(files, Answering(protocol::kReplyHardwareRev02));

    // Three slots make the plain form even when the first begins with Q: port "Q2" reads 0.
    load({"", "Q2", "ALLK4"});

    expectStory({
        "0 open COM1",
        "0 settings 19200",
        "0 queues 524288 32768",
        "0 purge in out",
        "0 timeouts 1000 1000",
        "0 drain",
        "0 baud 19200",
        "0 pause 100 ms",
        "100 purge in",
        "100 pause 100 ms",
        "200 write 00",
        "200 read D7",
        "200 image NV_PROG.AXF 1000 of 1000 bytes",
        "200 sent 1000 bytes in 1 block",
        "200 pause 2000 ms",
        "2000 image MORVENK4.AXF 1099 of 1100 bytes",
        "2000 purge in",
        "2000 pause 100 ms",
        "2100 write 7F",
        "2100 write 45",
        "2100 pause 100 ms",
        "2200 read C6",
        "2200 sent 1097 bytes in 2 blocks",
        "2200 image SIGPROC1.AXF 1099 of 1100 bytes",
        "2200 purge in",
        "2200 pause 100 ms",
        "2300 write 7F",
        "2300 write 45",
        "2300 pause 100 ms",
        "2400 read C6",
        "2400 sent 1097 bytes in 2 blocks",
        "2400 image GATEARR.AXF 1099 of 1100 bytes",
        "2400 purge in",
        "2400 pause 100 ms",
        "2500 write 7F",
        "2500 write 45",
        "2500 pause 100 ms",
        "2600 read C6",
        "2600 sent 1097 bytes in 2 blocks",
        "2600 image INIT.AXF 1099 of 1100 bytes",
        "2600 purge in",
        "2600 pause 100 ms",
        "2700 write 7F",
        "2700 write 45",
        "2700 pause 100 ms",
        "2800 read C6",
        "2800 sent 1097 bytes in 2 blocks",
        "2800 image RF.AXF 1099 of 1100 bytes",
        "2800 purge in",
        "2800 pause 100 ms",
        "2900 write 7F",
        "2900 write 45",
        "2900 pause 100 ms",
        "3000 read C6",
        "3000 sent 1097 bytes in 2 blocks",
        "3000 image TALLIS.AXF 1099 of 1100 bytes",
        "3000 purge in",
        "3000 pause 100 ms",
        "3100 write 7F",
        "3100 write 45",
        "3100 pause 100 ms",
        "3200 read C6",
        "3200 sent 1097 bytes in 2 blocks",
        "3200 write 09",
        "3200 write 07",
        "3200 write 01",
        "3200 read CB",
        "3200 write 01",
        "3200 read FE",
        "3200 pause 2000 ms",
        "5000 write 01",
        "5000 instrument ends its load: closing byte",
        "5000 ended phase 7 result 0: Bootload Completed//All files successfully sent to test-set",
    });
}

// With no firmware to send, the fast form has nothing to raise the rate for: the checksum query
// follows straight after the loader's pause. The load ends in phase 6, not 7, because the window
// supplied no revision and it was inferred from the reply.
TEST_F(LoadStory, BlankSendsTheLoaderAloneAtTheLoaderRate) {
    image("Revision02/NV_PROG.AXF", 1500);
    startInstrument({"Revision02/NV_PROG.AXF"}, Answering(protocol::kReplyHardwareRev02));

    load({"", "Q", "0", "BLANK"});

    expectStory({
        "0 open COM1",
        "0 settings 19200",
        "0 queues 524288 32768",
        "0 purge in out",
        "0 timeouts 1000 1000",
        "0 drain",
        "0 baud 19200",
        "0 pause 100 ms",
        "100 purge in",
        "100 pause 100 ms",
        "200 write 00",
        "200 read D7",
        "200 image NV_PROG.AXF 1500 of 1500 bytes",
        "200 sent 1500 bytes in 2 blocks",
        "200 pause 2000 ms",
        "2000 write 09",
        "2000 write 07",
        "2000 write 01",
        "2000 read 7E",
        "2000 write 01",
        "2000 read 6C",
        "2000 pause 2000 ms",
        "4000 write 01",
        "4000 instrument ends its load: closing byte",
        "4000 ended phase 6 result 0: Bootload Completed//All files successfully sent to test-set",
    });
}

// The stage-one loader is present, so the load does not end for want of a file. It ends because
// the reply B5 tells of the maintenance state but not of the hardware revision, and the window
// gave none. The handshake stays the only byte written.
TEST_F(LoadStory, MaintenanceStateWithoutARevisionEndsAfterTheHandshake) {
    image("Revision02/STAGEONE.AXF", 1100);
    startInstrument({"Revision02/STAGEONE.AXF"}, Answering(protocol::kReplyMaintenance));

    load({"", "Q", "0", "BLANK"});

    expectStory({
        "0 open COM1",
        "0 settings 19200",
        "0 queues 524288 32768",
        "0 purge in out",
        "0 timeouts 1000 1000",
        "0 drain",
        "0 baud 19200",
        "0 pause 100 ms",
        "100 purge in",
        "100 pause 100 ms",
        "200 write 00",
        "200 read B5",
        "200 ended phase 1 result 5: Vantrel state is the maintenance mode./Cannot initialise "
        "communications with test-set",
    });
}

// Differs from the refused case in the revision that the window supplies. The ordinary loader
// NV_PROG_03.AXF lies in the same directory as a decoy, and the instrument expects the stage-one
// file alone. With a supplied revision the load ends in phase 7 although only a loader was sent.
TEST_F(LoadStory, MaintenanceStateWithRevision03GetsTheStageOneLoader) {
    image("Revision03/STAGEONE_03.AXF", 1300);
    image("Revision03/NV_PROG_03.AXF", 1100);
    startInstrument({"Revision03/STAGEONE_03.AXF"},
                    Answering(protocol::kReplyMaintenanceAlternate));

    load({"", "Q3", "0", "BLANK"}, "Revision03");

    expectStory({
        "0 open COM1",
        "0 settings 19200",
        "0 queues 524288 32768",
        "0 purge in out",
        "0 timeouts 1000 1000",
        "0 drain",
        "0 baud 19200",
        "0 pause 100 ms",
        "100 purge in",
        "100 pause 100 ms",
        "200 write 00",
        "200 read D5",
        "200 image STAGEONE_03.AXF 1300 of 1300 bytes",
        "200 sent 1300 bytes in 2 blocks",
        "200 pause 2000 ms",
        "2000 write 09",
        "2000 write 07",
        "2000 write 01",
        "2000 read E9",
        "2000 write 01",
        "2000 read 95",
        "2000 pause 2000 ms",
        "4000 write 01",
        "4000 instrument ends its load: closing byte",
        "4000 ended phase 7 result 0: Bootload Completed//All files successfully sent to test-set",
    });
}

// Each silent read takes the 1000 ms set by "timeouts 1000 1000". The handshake goes out at 200,
// the first read gives up at 1200 and the eleventh at 11200, where the load ends. The "fault" row
// at 200 is the instrument's own end of its load, not the worker's.
TEST_F(LoadStory, SilentHandshakeEndsAfterItsTenSeconds) {
    image("Revision02/NV_PROG.AXF", 1100);
    startInstrument({"Revision02/NV_PROG.AXF"}, Answering(std::nullopt));

    load({"", "Q", "0", "BLANK"});

    expectStory({
        "0 open COM1",
        "0 settings 19200",
        "0 queues 524288 32768",
        "0 purge in out",
        "0 timeouts 1000 1000",
        "0 drain",
        "0 baud 19200",
        "0 pause 100 ms",
        "100 purge in",
        "100 pause 100 ms",
        "200 write 00",
        "200 instrument ends its load: fault",
        "1200 read - 11 times until 11200",
        "11200 ended phase 1 result 2: COM Port Error - TIMED OUT/Cannot initialise communications "
        "with test-set",
    });
}

// The acknowledgement of the first firmware image stays out. The reads begin at 6300, the first
// gives up at 7300 and the sixty-first at 67300. No "baud 19200" and no checksum query follow, so
// a failed erase ends the exchange where it stands.
TEST_F(LoadStory, EraseTimeOutLeavesTheLineAtTheFastRate) {
    image("Revision03/NV_PROG_03.AXF", 1200);
    image("Revision03/INIT.AXF", 3000);
    image("Revision03/RF.AXF", 1400);
    image("Revision03/TALLIS.AXF", 2000);
    startInstrument({"Revision03/NV_PROG_03.AXF", "Revision03/INIT.AXF", "Revision03/RF.AXF",
                     "Revision03/TALLIS.AXF"},
                    WithReplyFault(sim::ReplyStep::EraseAcknowledge, 1, std::nullopt));

    load({"", "Q", "0", "BB"});

    expectStory({
        "0 open COM1",
        "0 settings 19200",
        "0 queues 524288 32768",
        "0 purge in out",
        "0 timeouts 1000 1000",
        "0 drain",
        "0 baud 19200",
        "0 pause 100 ms",
        "100 purge in",
        "100 pause 100 ms",
        "200 write 00",
        "200 read D9",
        "200 image NV_PROG_03.AXF 1200 of 1200 bytes",
        "200 sent 1200 bytes in 2 blocks",
        "200 pause 2000 ms",
        "2000 write 08",
        "2000 write 39",
        "2000 pause 2000 ms",
        "4000 drain",
        "4000 baud 57600",
        "4000 pause 100 ms",
        "4100 pause 2000 ms",
        "6000 purge in",
        "6000 pause 100 ms",
        "6100 image INIT.AXF 2999 of 3000 bytes",
        "6100 purge in",
        "6100 pause 100 ms",
        "6200 write 7F",
        "6200 write 45",
        "6200 instrument ends its load: fault",
        "6200 pause 100 ms",
        "7300 read - 61 times until 67300",
        "67300 ended phase 2 result 2: Bootload Erase Error - TIMED OUT",
    });
}

// The failure is known at 2000, when both bytes read FF, yet the load still pauses and writes the
// closing 01 at 4000. The instrument thus ends its load in the normal way while the outcome is
// phase 3 with result 3.
TEST_F(LoadStory, ChecksumFailureStillSendsTheClosingByte) {
    image("Revision03/NV_PROG_03.AXF", 1500);
    startInstrument({"Revision03/NV_PROG_03.AXF"}, WithChecksum(0xFFFF));

    load({"", "Q", "0", "BLANK"});

    expectStory({
        "0 open COM1",
        "0 settings 19200",
        "0 queues 524288 32768",
        "0 purge in out",
        "0 timeouts 1000 1000",
        "0 drain",
        "0 baud 19200",
        "0 pause 100 ms",
        "100 purge in",
        "100 pause 100 ms",
        "200 write 00",
        "200 read D9",
        "200 image NV_PROG_03.AXF 1500 of 1500 bytes",
        "200 sent 1500 bytes in 2 blocks",
        "200 pause 2000 ms",
        "2000 write 09",
        "2000 write 07",
        "2000 write 01",
        "2000 read FF",
        "2000 write 01",
        "2000 read FF",
        "2000 pause 2000 ms",
        "4000 write 01",
        "4000 instrument ends its load: closing byte",
        "4000 ended phase 3 result 3: Bootload Error - CHECKSUM FAILED",
    });
}

// Whole loads whose point is the exchange and its outcome, in memory: the bytes on the line,
// the outcome, and what the instrument made of them.
class InMemoryLoad : public LoadStory {
protected:
    // The bytes a whole load of this loader and these firmware images puts on the line.
    static Bytes Line(const Bytes& loader, std::vector<Bytes> images, bool fast) {
        // `images` is taken by value because the loader is put in front of it here: ExpectedLine
        // wants one list that begins with the loader. The caller's vector stays unchanged.
        images.insert(images.begin(), loader);
        return test::ExpectedLine(images, fast);
    }

    // The BB set of revision 03 as the instrument expects it.
    void startBasebandInstrument(const sim::InstrumentConfig& config) {
        // The order of the files below is the order the instrument expects and the one the fault
        // indices count by. RF.AXF is far larger than the other three, so a load that gets past it
        // has sent a long run of blocks.
        image("Revision03/NV_PROG_03.AXF", 1200);
        image("Revision03/INIT.AXF", 3000);
        image("Revision03/RF.AXF", 400'000);
        image("Revision03/TALLIS.AXF", 2000);
        startInstrument({"Revision03/NV_PROG_03.AXF", "Revision03/INIT.AXF", "Revision03/RF.AXF",
                         "Revision03/TALLIS.AXF"},
                        config);
    }
};

TEST_F(InMemoryLoad, FastFullSetAfterRevision02RaisesTheSpeedForTheFirmware) {
    auto loader = image(test::kAllk6mRevision02.front(), 2500);
    std::vector<Bytes> images;
    for (const auto& path : std::span(test::kAllk6mRevision02).subspan(1)) {
        // The size is worked out before the image is added, so the first firmware image gets 1200
        // bytes and the sixth 1200 + 5 * 300 = 2700. The returned bytes are kept, because the
        // expected line is built from them.
        images.push_back(image(path, 1200 + images.size() * 300));
    }
    // Decoys that must not be taken: the plain RF image and a working-directory loader.
    image("Revision02/RF.AXF", 10);
    image("NV_PROG.AXF", 10);
    startInstrument(test::kAllk6mRevision02, Answering(protocol::kReplyHardwareRev02));

    auto outcome = load({"", "Q", "0", "ALLK6M"});

    EXPECT_EQ(outcome.phase, LoadPhase::Completed);
    EXPECT_EQ(outcome.result, LoadResult::NoError);
    // The total counts the loader too: one loader and six firmware images.
    EXPECT_EQ(outcome.fileTotal, 7);
    expectLine(Line(loader, images, true));
    expectCleanLoad();  // every firmware byte came at 57600 baud, everything else at 19200
}

// What a load reports to its observer: every byte on the line, in and out, the rate changes
// and the outcome, as the instrument saw them.
class LineWatcher final : public LoadObserver {
public:
    // Appends to one buffer for each direction, so the comparison with the instrument's bytes does
    // not depend on how the load cuts its writes and reads into pieces.
    void lineBytes(LineDirection direction, std::span<const std::uint8_t> bytes) override {
        auto& into = direction == LineDirection::Out ? out : in;
        into.insert(into.end(), bytes.begin(), bytes.end());
    }
    void rateChanged(std::uint32_t baudRate) override { rates.push_back(baudRate); }
    void loadEnded(LoadPhase phase, LoadResult result, std::string_view) override {
        ends.push_back({phase, result});
    }

    Bytes out;
    Bytes in;
    std::vector<std::uint32_t> rates;
    // A list instead of a single value, so a load that reported its end twice, or not at all,
    // would be noticed.
    std::vector<std::pair<LoadPhase, LoadResult>> ends;
};

TEST_F(InMemoryLoad, TheObserverSeesEveryByteOnTheLineAndTheOutcome) {
    auto loader = image("Revision03/NV_PROG_03.AXF", 1300);
    std::vector<Bytes> images = {image("Revision03/INIT.AXF", 2100),
                                 image("Revision03/RF.AXF", 900),
                                 image("Revision03/TALLIS.AXF", 1000)};
    startInstrument({"Revision03/NV_PROG_03.AXF", "Revision03/INIT.AXF", "Revision03/RF.AXF",
                     "Revision03/TALLIS.AXF"});
    LineWatcher seen;

    auto outcome = load({"", "Q", "0", "BB"}, "", &seen);

    // ASSERT instead of EXPECT: if the load broke off, the comparisons of whole byte lines below
    // would only add long output to a failure that is already clear.
    ASSERT_EQ(outcome.phase, LoadPhase::Completed);
    const Bytes line = Line(loader, images, true);
    EXPECT_EQ(sent(), line);
    EXPECT_EQ(seen.out, line);
    // Equal only if the load has read each byte the instrument answered. A reply thrown away by a
    // purge would be in answered() but not in `in`.
    EXPECT_EQ(seen.in, answered());
    // The first 19200 is the setting made when the port is opened, so three changes are reported
    // for a fast load with firmware: the opening rate, the raise and the return.
    EXPECT_EQ(seen.rates, (std::vector<std::uint32_t>{19200, 57600, 19200}));
    EXPECT_EQ(seen.ends, (std::vector<std::pair<LoadPhase, LoadResult>>{
                             {LoadPhase::Completed, LoadResult::NoError}}));
    expectCleanLoad();
}

TEST_F(InMemoryLoad, FastFullSetAfterRevision03TakesTheRevision03Files) {
    auto loader = image("Revision03/NV_PROG_03.AXF", 1800);
    // The order of the names is the order on the line, since the expected bytes and the
    // instrument's file list are both built from it in the loop below.
    std::vector<std::string> names = {"MRVNK6M3.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                                      "INIT.AXF",     "RF_0003.AXF",  "KDX12345.AXF"};
    std::vector<Bytes> images;
    std::vector<std::string> files = {"Revision03/NV_PROG_03.AXF"};
    for (const auto& name : names) {
        images.push_back(image("Revision03/" + name, 900));
        files.push_back("Revision03/" + name);
    }
    startInstrument(files);  // answers as hardware revision 03

    auto outcome = load({"", "q3", "0", "allk6m"});

    EXPECT_EQ(outcome.phase, LoadPhase::Completed);
    expectLine(Line(loader, images, true));
    expectCleanLoad();
}

TEST_F(InMemoryLoad, PlainFormSendsEverythingAt19200FromTheWorkingDirectory) {
    auto loader = image("NV_PROG.AXF", 1000);
    std::vector<std::string> names = {"MORVENK4.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                                      "INIT.AXF",     "RF.AXF",       "TALLIS.AXF"};
    std::vector<Bytes> images;
    std::vector<std::string> files = {"NV_PROG.AXF"};
    for (const auto& name : names) {
        images.push_back(image(name, 700));
        files.push_back(name);
    }
    startInstrument(files, Answering(protocol::kReplyHardwareRev02));

    // Three slots make the plain form even when the first begins with Q: port "Q2" reads 0.
    auto outcome = load({"", "Q2", "ALLK4"});

    EXPECT_EQ(outcome.phase, LoadPhase::Completed);
    // `false` asks for the line of the plain form, the one without the speed commands "08 39" and
    // "08 13".
    expectLine(Line(loader, images, false));
    expectCleanLoad();
}

TEST_F(InMemoryLoad, BlankSendsTheLoaderAloneAndCompletesByRevision) {
    auto loader = image("Revision02/NV_PROG.AXF", 1500);
    startInstrument({"Revision02/NV_PROG.AXF"}, Answering(protocol::kReplyHardwareRev02));

    auto inferred = load({"", "Q", "0", "BLANK"});
    EXPECT_EQ(inferred.phase, LoadPhase::CompletedLoaderOnly);
    EXPECT_EQ(inferred.result, LoadResult::NoError);
    EXPECT_EQ(inferred.fileTotal, 1);
    expectLine(Line(loader, {}, true));
    expectCleanLoad();

    // The second load needs a cleared record and a closed port. The bytes on the line are checked
    // before this point, because sent() would afterwards hold both loads together.
    clearJob();
    auto supplied = load({"", "Q2", "0", "BLANK"}, "Revision02");
    // The same instrument and file as before, but now the revision comes from the window. That
    // alone turns CompletedLoaderOnly into Completed.
    EXPECT_EQ(supplied.phase, LoadPhase::Completed);
    EXPECT_EQ(supplied.result, LoadResult::NoError);
}

TEST_F(InMemoryLoad, MaintenanceStateWithoutARevisionIsRefusedAfterTheHandshake) {
    image("Revision02/STAGEONE.AXF", 100);
    startInstrument({"Revision02/STAGEONE.AXF"}, Answering(protocol::kReplyMaintenance));

    auto outcome = load({"", "Q", "0", "BLANK"});

    EXPECT_EQ(outcome.phase, LoadPhase::Connecting);
    EXPECT_EQ(outcome.result, LoadResult::MaintenanceState);
    EXPECT_EQ(sent(), Bytes{0x00});
}

TEST_F(InMemoryLoad, MaintenanceStateWithRevision03GetsTheStageOneLoader) {
    auto loader = image("Revision03/STAGEONE_03.AXF", 1300);
    image("Revision03/NV_PROG_03.AXF", 10);
    startInstrument({"Revision03/STAGEONE_03.AXF"},
                    Answering(protocol::kReplyMaintenanceAlternate));

    auto outcome = load({"", "Q3", "0", "BLANK"}, "Revision03");

    EXPECT_EQ(outcome.phase, LoadPhase::Completed);
    expectLine(Line(loader, {}, true));
    expectCleanLoad();
}

// TALLIS.AXF is the one file of the set that is not written. The handshake byte still goes out,
// because the files are looked up only after the instrument has answered; the loader, although
// present, is not sent.
TEST_F(InMemoryLoad, MissingImageEndsTheLoadBeforeAnythingIsSent) {
    image("NV_PROG.AXF", 100);
    for (const char* name : {"MORVENK4.AXF", "SIGPROC1.AXF", "GATEARR.AXF", "INIT.AXF", "RF.AXF"}) {
        image(name, 100);
    }
    startInstrument({}, Answering(protocol::kReplyHardwareRev02));

    auto outcome = load({"", "Q", "0", "ALLK4"});

    EXPECT_EQ(outcome.phase, LoadPhase::Connecting);
    EXPECT_EQ(outcome.result, LoadResult::FileMissing);
    EXPECT_EQ(outcome.currentFile, "") << "the missing name is not recorded before sending";
    EXPECT_EQ(sent(), Bytes{0x00});
}

// The keyword "xyz" is no known set and names the single image XYZ.AXF, which exists; the loader
// does not. Unlike a missing firmware image, the loader is noticed only on opening, so its name is
// already recorded as the current file.
TEST_F(InMemoryLoad, MissingLoaderIsFoundWhenItIsOpenedAndReportedAfterThePause) {
    image("XYZ.AXF", 100);
    startInstrument({}, Answering(protocol::kReplyHardwareRev02));
    auto start = calendarSeconds();

    auto outcome = load({"", "Q", "0", "xyz"});

    EXPECT_EQ(outcome.phase, LoadPhase::Connecting);
    EXPECT_EQ(outcome.result, LoadResult::FileMissing);
    EXPECT_EQ(outcome.currentFile, "NV_PROG.AXF");
    EXPECT_EQ(sent(), Bytes{0x00});
    // Counted in whole calendar seconds. The pause is asked for as 2000 ms but ends on a full
    // second, so it can take less than two seconds of the fake clock; the check asks only that at
    // least one second mark has passed.
    EXPECT_GE(calendarSeconds() - start, 1) << "the pause after the loader image";
}

struct FaultCase {
    const char* name;
    sim::InstrumentConfig config;
    LoadPhase phase;
    LoadResult result;
};

// Google Test finds this overload through the namespace of its argument, so it must stay in the
// same namespace as the struct. Without it a failing case would be printed as the raw bytes of the
// struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class InMemoryLoadFault : public InMemoryLoad, public ::testing::WithParamInterface<FaultCase> {};

// A baseband fast load in which the instrument answers wrong as the case says.
TEST_P(InMemoryLoadFault, EndsWithTheResultAndPhaseOfTheFault) {
    startBasebandInstrument(GetParam().config);

    auto outcome = load({"", "Q", "0", "BB"});

    EXPECT_EQ(outcome.phase, GetParam().phase);
    EXPECT_EQ(outcome.result, GetParam().result);
}

// The silent checksum is the case that stands apart: a missing answer to the query counts as
// success, whereas a silent handshake or erase is a time-out. The names given by the lambda become
// parts of the test names, so they must be unique and consist of letters, digits and underscores
// only.
INSTANTIATE_TEST_SUITE_P(
    Faults, InMemoryLoadFault,
    ::testing::Values(
        FaultCase{"SilentHandshake", WithReplyFault(sim::ReplyStep::Handshake, 0, std::nullopt),
                  LoadPhase::Connecting, LoadResult::TimedOut},
        FaultCase{"UnknownHandshakeReply", WithReplyFault(sim::ReplyStep::Handshake, 0, 0x42),
                  LoadPhase::Connecting, LoadResult::Failed},
        FaultCase{"NoEraseAcknowledgement",
                  WithReplyFault(sim::ReplyStep::EraseAcknowledge, 2, std::nullopt),
                  LoadPhase::Erasing, LoadResult::TimedOut},
        FaultCase{"WrongEraseAcknowledgement",
                  WithReplyFault(sim::ReplyStep::EraseAcknowledge, 1, 0xC5), LoadPhase::Erasing,
                  LoadResult::Failed},
        FaultCase{"ChecksumFailed", WithChecksum(0xFFFF), LoadPhase::Writing,
                  LoadResult::ChecksumFailed},
        FaultCase{"SilentChecksum", WithReplyFault(sim::ReplyStep::ChecksumHigh, 0, std::nullopt),
                  LoadPhase::Completed, LoadResult::NoError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InMemoryLoad, EraseTimeOutInTheFastFormLeavesTheLineAt57600) {
    image("Revision03/NV_PROG_03.AXF", 1200);
    image("Revision03/INIT.AXF", 3000);
    image("Revision03/RF.AXF", 4000);
    image("Revision03/TALLIS.AXF", 2000);
    startInstrument({"Revision03/NV_PROG_03.AXF", "Revision03/INIT.AXF", "Revision03/RF.AXF",
                     "Revision03/TALLIS.AXF"},
                    WithReplyFault(sim::ReplyStep::EraseAcknowledge, 1, std::nullopt));

    auto outcome = load({"", "Q", "0", "BB"});

    ASSERT_EQ(outcome.result, LoadResult::TimedOut);
    // Nothing after the first erase head: no speed change back, no checksum query.
    const Bytes& line = sent();
    // One handshake byte, the loader of 1200, the two bytes "08 39" and the erase head of two:
    // 1205 bytes in all. The check must be fatal, since the iterators below reach back four bytes
    // from the end.
    ASSERT_EQ(line.size(), 1u + 1200 + 2 + 2);
    // The last four bytes are "08 39 7F 45"; this range leaves out the erase head and takes the
    // speed command before it.
    EXPECT_EQ(Bytes(line.end() - 4, line.end() - 2), (Bytes{0x08, 0x39}));
    EXPECT_EQ(lastBaud(), 57600u);
}

TEST_F(InMemoryLoad, ChecksumFailureStillSendsTheClosingByte) {
    image("Revision03/NV_PROG_03.AXF", 500);
    startInstrument({"Revision03/NV_PROG_03.AXF"}, WithChecksum(0xFFFF));

    auto outcome = load({"", "Q", "0", "BLANK"});

    EXPECT_EQ(outcome.result, LoadResult::ChecksumFailed);
    const Bytes& line = sent();
    // The last five bytes of the line: "09 07 01" asks for the first checksum byte, the next 01
    // for the second, and the last 01 is the closing byte.
    EXPECT_EQ(Bytes(line.end() - 5, line.end()), (Bytes{0x09, 0x07, 0x01, 0x01, 0x01}));
}

// The port slot "-1" stands for no port. Unlike the other early failures, this one does not even
// leave the handshake byte 00 on the line.
TEST_F(InMemoryLoad, NoPortAbortsWithoutTouchingTheInstrument) {
    image("Revision03/NV_PROG_03.AXF", 500);
    startInstrument({"Revision03/NV_PROG_03.AXF"});

    auto outcome = load({"", "Q", "-1", "BLANK"});

    EXPECT_EQ(outcome.phase, LoadPhase::Connecting);
    EXPECT_EQ(outcome.result, LoadResult::Aborted);
    EXPECT_TRUE(sent().empty());
}

// Why a load failed, in the program's own words, where the instrument's reply is the cause; a
// failure without such a reply has no detail.
struct DetailCase {
    const char* name;
    sim::InstrumentConfig config;
    std::string detail;
};

void PrintTo(const DetailCase& c, std::ostream* out) { *out << c.name; }

class InMemoryLoadDetail : public InMemoryLoad, public ::testing::WithParamInterface<DetailCase> {};

TEST_P(InMemoryLoadDetail, NamesTheInstrumentsReply) {
    startBasebandInstrument(GetParam().config);

    auto outcome = load({"", "Q", "0", "BB"});

    EXPECT_NE(outcome.result, LoadResult::NoError);
    EXPECT_EQ(outcome.failureDetail, GetParam().detail);
}

// The first three cases are wrong answers, and the text quotes the byte or word received. The last
// two are silences and expect an empty detail, since there is no reply to quote. The texts are
// compared whole, so a change of wording in the program has to be made here too.
INSTANTIATE_TEST_SUITE_P(
    Faults, InMemoryLoadDetail,
    ::testing::Values(
        DetailCase{"UnknownHandshakeReply", WithReplyFault(sim::ReplyStep::Handshake, 0, 0x42),
                   "The instrument answered the handshake with 0x42; its loader answers 0xD7 "
                   "(revision 02), 0xD9 (revision 03), 0xB5 or 0xD5 (maintenance state)."},
        DetailCase{"WrongEraseAcknowledgement",
                   WithReplyFault(sim::ReplyStep::EraseAcknowledge, 1, 0xC5),
                   "The instrument answered the erase of INIT.AXF with 0xC5 instead of its "
                   "acknowledgement 0xC6."},
        DetailCase{"ChecksumFailed", WithChecksum(0xFFFF),
                   "The instrument reported the checksum word 0xFFFF, its report of a failed "
                   "load."},
        DetailCase{"SilentHandshake", WithReplyFault(sim::ReplyStep::Handshake, 0, std::nullopt),
                   ""},
        DetailCase{"NoEraseAcknowledgement",
                   WithReplyFault(sim::ReplyStep::EraseAcknowledge, 2, std::nullopt), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A file the load did not find: the places it was looked for, in the working directory, as the
// system writes paths. Each set is whole in the revision directory but for one file.
struct MissingCase {
    const char* name;
    std::vector<std::string> files;  // written before the load
    std::string keyword;
    std::string places;  // the detail without " in <working directory>"
    LoadPhase phase;
};

void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

class InMemoryLoadMissing : public InMemoryLoad,
                            public ::testing::WithParamInterface<MissingCase> {};

TEST_P(InMemoryLoadMissing, NamesTheFileAndThePlacesLooked) {
    for (const auto& file : GetParam().files) image(file, 100);
    startInstrument({}, Answering(protocol::kReplyHardwareRev02));
    // The cases are written with "/", while the program reports paths with the separator of the
    // system. `preferred_separator` is a wide character on Windows, hence the cast to char; both
    // possible values, slash and backslash, fit in it.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    auto shown = [&](std::string text) {
        std::replace(text.begin(), text.end(), '/', separator[0]);
        return text;
    };

    auto outcome = load({"", "Q", "0", GetParam().keyword});

    EXPECT_EQ(outcome.result, LoadResult::FileMissing);
    EXPECT_EQ(outcome.phase, GetParam().phase);
    EXPECT_EQ(outcome.failureDetail,
              shown(GetParam().places) + " in " + std::filesystem::current_path().string());
}

INSTANTIATE_TEST_SUITE_P(
    Sets, InMemoryLoadMissing,
    ::testing::Values(
        // A resolved set looks in the revision directory alone: the copy beside it is not taken.
        MissingCase{"ResolvedSetFileOnlyInTheWorkingDirectory",
                    {"Revision02/NV_PROG.AXF", "Revision02/MORVNK6M.AXF", "Revision02/SIGPROC1.AXF",
                     "Revision02/GATEARR.AXF", "INIT.AXF", "Revision02/RF_A1B2.AXF",
                     "Revision02/KDX00001.AXF"},
                    "ALLK6M",
                    "Revision02/INIT.AXF",
                    LoadPhase::Connecting},
        MissingCase{"ResolvedSetPatternWithNoMatch",
                    {"Revision02/NV_PROG.AXF", "Revision02/INIT.AXF", "Revision02/RF.AXF",
                     "Revision02/KDX00001.AXF"},
                    "BBK6M",
                    "Revision02/RF_????.AXF",
                    LoadPhase::Connecting},
        MissingCase{"FixedSetFileInNeitherPlace",
                    {"Revision02/NV_PROG.AXF", "INIT.AXF", "Revision02/RF.AXF"},
                    "BB",
                    "Revision02/TALLIS.AXF, TALLIS.AXF",
                    LoadPhase::Connecting},
        MissingCase{"LoaderFoundMissingWhenOpened",
                    {"XYZ.AXF"},
                    "xyz",
                    "Revision02/NV_PROG.AXF, NV_PROG.AXF",
                    LoadPhase::Connecting}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InMemoryLoad, AFileNameTooLongForALoadIsSaidToBeSo) {
    image("Revision02/NV_PROG.AXF", 100);
    startInstrument({}, Answering(protocol::kReplyHardwareRev02));
    // With ".AXF" the 76 letters make a file name of 80 characters, one more than the 79 a load
    // can name. The file is never written, and the detail must give the length as the cause and
    // not a list of places.
    const std::string keyword(76, 'K');

    auto outcome = load({"", "Q", "0", keyword});

    EXPECT_EQ(outcome.result, LoadResult::FileMissing);
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(outcome.failureDetail, "Revision02" + separator + keyword +
                                         ".AXF: longer than the 79 characters a load can name");
}

// Asks the load to stop once the instrument has answered the handshake.
class StopAtTheHandshakeReply final : public LoadObserver {
public:
    explicit StopAtTheHandshakeReply(std::function<void()> stop) : stop_(std::move(stop)) {}
    // Called from within the load, on the same thread, right after the reply was read. The stop is
    // therefore already requested when the load goes on to judge that reply.
    void handshakeReply(std::uint8_t) override { stop_(); }

private:
    std::function<void()> stop_;
};

// A load stopped at a step that failed is the operator's stop: the step's cause is not shown
// beside "Bootload Error - ABORTED".
TEST_F(InMemoryLoad, AStoppedLoadKeepsNoDetailOfTheStepItStoppedAt) {
    // The reply 0x42 would otherwise end the load as Failed with a detail that quotes the byte, as
    // the detail cases above show. That makes the empty detail below a result of the stop and not
    // of a missing cause.
    startBasebandInstrument(WithReplyFault(sim::ReplyStep::Handshake, 0, 0x42));
    // The observer is no part of the fixture and cannot reach its protected helper itself, so it
    // is given a lambda that calls requestStop(). It is a local object and must live until load()
    // has returned.
    StopAtTheHandshakeReply stopper([this] { requestStop(); });

    auto outcome = load({"", "Q", "0", "BB"}, "", &stopper);

    EXPECT_EQ(outcome.result, LoadResult::Aborted);
    EXPECT_EQ(outcome.failureDetail, "");
}

}  // namespace
}  // namespace vantrel
