// Whole loads through the recorded worker against the simulated instrument on a real pty: the
// record and the transcript each leaves in the state directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "job/load_job.h"
#include "link/protocol.h"
#include "load/load.h"
#include "platform/serial_device.h"
#include "platform/sha256.h"
#include "platform/state_files.h"
#include "record/recorded_load.h"
#include "simulated_instrument.h"
#include "support/file_lines.h"
#include "support/instrument_start.h"
#include "support/scaled_clock.h"
#include "support/working_directory.h"

namespace vantrel::record {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr int kClockFactor = 20;

std::string Sha256Of(const Bytes& bytes) {
    platform::Sha256 hash;
    hash.update(bytes);
    return hash.hexDigest();
}

std::string Lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Hex(const Bytes& bytes) {
    std::string text;
    for (auto byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += (text.empty() ? "" : " ") + std::string(pair);
    }
    return text;
}

class RecordedLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VANTREL_PORT_DIR", (work.path() / "ports").c_str(), 1);
        // The user's own state directory exists: the records go below it.
        std::filesystem::create_directories(state());
        ::setenv("XDG_STATE_HOME", state().c_str(), 1);
        subject.resetJob(256);
    }
    void TearDown() override {
        subject.resetJob(0);
        if (instrument) instrument->stop();
        ::unsetenv("XDG_STATE_HOME");
    }

    fs::path state() const { return work.path() / "state"; }
    fs::path records() const { return state() / "vantrel-bootloader" / "loads.jsonl"; }

    Bytes image(const std::string& path, std::size_t size) {
        return work.write(path, size, static_cast<std::uint8_t>(++seed_));
    }

    void startInstrument(const std::vector<std::string>& files, sim::InstrumentConfig config = {}) {
        test::StartInstrument(instrument, std::move(config), work.path() / "ports", 1, work.path(),
                              files);
    }

    // Runs one recorded load with the argument slots and revision the window would write.
    void load(std::vector<std::string> slots, const std::string& revision = "") {
        WriteJob(subject.job(), &LoadJob::phase, LoadPhase::Connecting);
        SetRevision(subject.job(), revision);
        WriteJob(subject.job(), &LoadJob::argumentCount, static_cast<std::int32_t>(slots.size()));
        for (std::size_t slot = 1; slot < slots.size(); ++slot) {
            SetArgumentSlot(subject.job(), static_cast<int>(slot), slots[slot]);
        }
        subject.startWorker([](LoadContext& run) { RecordedLoadWorkerMain(run, std::cerr); });
        subject.waitForWorkerEnd();
    }

    // The one record the load left.
    Json onlyRecord() {
        auto lines = test::ReadLines(records());
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? Json() : Json::parse(lines.back());
    }

    test::WorkingDirectory work;
    test::ScaledClock clock{kClockFactor};
    Load subject{platform::NewSystemSerialDevice(std::cerr), clock, std::cerr};
    std::unique_ptr<sim::SimulatedInstrument> instrument;

private:
    int seed_ = 0;
};

TEST_F(RecordedLoad, CompletedLoadLeavesOneRecordWithTheHashesOfTheWholeFiles) {
    const std::vector<std::string> names = {"NV_PROG.AXF", "MORVNK6M.AXF", "SIGPROC1.AXF",
                                            "GATEARR.AXF", "INIT.AXF",     "RF_A1B2.AXF",
                                            "KDX00001.AXF"};
    std::vector<Bytes> contents;
    std::vector<std::string> files;
    for (const auto& name : names) {
        // Written in lower case: the record names the file as found.
        const std::string lower = Lower(name);
        contents.push_back(image("Revision02/" + lower, 1100 + contents.size() * 250));
        files.push_back("Revision02/" + lower);
    }
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    startInstrument(files, config);

    load({"", "Q", "0", "ALLK6M"});

    ASSERT_EQ(ReadJob(subject.job(), &LoadJob::phase), LoadPhase::Completed);
    Json record = onlyRecord();
    const auto timestamp = ::testing::MatchesRegex(
        "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z");
    EXPECT_THAT(record["started"].get<std::string>(), timestamp);
    EXPECT_THAT(record["ended"].get<std::string>(), timestamp);
    EXPECT_LE(record["started"].get<std::string>(), record["ended"].get<std::string>());
    EXPECT_EQ(record["port"], "COM1");
    EXPECT_TRUE(record["device"]["path"].get<std::string>().starts_with("/dev/pts/"))
        << record["device"];
    EXPECT_EQ(record["form"], "fast");
    EXPECT_EQ(record["keyword"], "ALLK6M");
    EXPECT_EQ(record["revision"]["argument"], "Q");
    EXPECT_TRUE(record["revision"]["supplied"].is_null());
    EXPECT_EQ(record["revision"]["used"], "Revision02");
    EXPECT_EQ(record["instrument"]["reply"], "0xD7");
    EXPECT_EQ(record["instrument"]["hardware_revision"], "02");
    ASSERT_EQ(record["images"].size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& entry = record["images"][i];
        SCOPED_TRACE(names[i]);
        // Names with a wildcard in the catalogue are the file's own, here in lower case.
        EXPECT_EQ(Lower(entry["name"].get<std::string>()), Lower(names[i]));
        EXPECT_EQ(fs::path(entry["path"].get<std::string>()), fs::path(files[i]));
        EXPECT_EQ(entry["size"], contents[i].size());
        // The loader goes out whole, each firmware image without its last byte.
        EXPECT_EQ(entry["bytes_sent"], contents[i].size() - (i == 0 ? 0 : 1));
        EXPECT_EQ(entry["sha256"], Sha256Of(contents[i]));
    }
    EXPECT_TRUE(record["checksum"].is_string());
    EXPECT_EQ(record["outcome"], "Bootload Completed\n\nAll files successfully sent to test-set");
    EXPECT_EQ(record["exit_status"], 0);
    EXPECT_GT(record["phases"]["writing"].get<double>(), 0);
    EXPECT_GT(record["phases"]["erasing"].get<double>(), 0);
    EXPECT_GT(record["phases"]["speed_changes"].get<double>(), 0);
    EXPECT_GT(record["phases"]["pauses"].get<double>(), 0);
    EXPECT_TRUE(record["transcript"].is_null());
    EXPECT_FALSE(record.contains("reason")) << "the port opened";
    EXPECT_FALSE(record.contains("missing")) << "every file was found";
    EXPECT_FALSE(fs::exists(state() / "vantrel-bootloader" / "transcripts"));
}

// The record names the device the load ran on, as it was when the port opened: a link (or an
// adapter) gone by the end of the load changes nothing.
TEST_F(RecordedLoad, TheRecordNamesTheDeviceOpenedThoughItsLinkIsGoneAtTheEnd) {
    sim::InstrumentConfig silent;
    silent.handshakeReply = std::nullopt;
    startInstrument({}, silent);
    const fs::path link = work.path() / "ports" / "com1";
    const std::string device = fs::canonical(link).string();
    std::thread unplug([&] {
        if (instrument->waitForBytesReceived(1, std::chrono::seconds(10))) fs::remove(link);
    });

    load({"", "Q", "0", "ALLK6M"});
    unplug.join();

    ASSERT_FALSE(fs::exists(fs::symlink_status(link)));
    Json record = onlyRecord();
    EXPECT_EQ(record["device"]["path"], device);
    EXPECT_EQ(record["device"]["description"], "pseudo-terminal");
    EXPECT_FALSE(record.contains("reason"));
}

// A port that did not open: the record and the transcript keep why, as standard error said it.
TEST_F(RecordedLoad, APortThatDidNotOpenIsRecordedWithTheReason) {
    fs::create_directories(work.path() / "ports");
    work.write("not-a-port", 2);
    fs::create_symlink(work.path() / "not-a-port", work.path() / "ports" / "com1");

    ::testing::internal::CaptureStderr();
    load({"", "Q", "0", "ALLK6M"});
    const std::string err = ::testing::internal::GetCapturedStderr();

    Json record = onlyRecord();
    EXPECT_THAT(record["outcome"].get<std::string>(),
                ::testing::StartsWith("COM Port Error - ABORTED (COM port open error)"));
    EXPECT_TRUE(record["device"]["path"].is_null());
    ASSERT_TRUE(record["reason"].is_string());
    const std::string reason = record["reason"];
    EXPECT_THAT(reason, ::testing::StartsWith("COM1: " + (work.path() / "not-a-port").string() +
                                              " is a regular file"));
    EXPECT_THAT(err, ::testing::HasSubstr(": " + reason + "\n"));
    ASSERT_TRUE(record["transcript"].is_string());
    EXPECT_THAT(test::ReadFile(record["transcript"].get<std::string>()),
                ::testing::HasSubstr("port not opened: " + reason));
}

// A set that failed planning has no images to list: the record names the file that was not
// found, as it lies in the revision directory.
TEST_F(RecordedLoad, ASetThatFailedPlanningNamesTheMissingFile) {
    for (const char* name : {"NV_PROG.AXF", "MORVNK6M.AXF", "SIGPROC1.AXF", "GATEARR.AXF"}) {
        image(std::string("Revision02/") + name, 100);
    }
    image("INIT.AXF", 100);  // beside the revision directory, where this set does not look
    sim::InstrumentConfig config;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    startInstrument({}, config);

    load({"", "Q", "0", "ALLK6M"});

    Json record = onlyRecord();
    EXPECT_EQ(record["outcome"],
              "Bootload File Error\nPlease check the file or directory.\n"
              "Cannot initialise communications with test-set");
    EXPECT_EQ(record["images"], Json::array());
    EXPECT_EQ(record["missing"], "Revision02/INIT.AXF");
    EXPECT_EQ(record["revision"]["used"], "Revision02");
    EXPECT_EQ(record["instrument"]["reply"], "0xD7");
    EXPECT_EQ(record["exit_status"], 255);
    EXPECT_FALSE(record.contains("reason"));
}

TEST_F(RecordedLoad, WrongEraseAcknowledgementLeavesTheExchangeUpToTheWrongReply) {
    auto loader = image("Revision03/NV_PROG_03.AXF", 1200);
    image("Revision03/INIT.AXF", 3000);
    image("Revision03/RF.AXF", 2000);
    image("Revision03/TALLIS.AXF", 2000);
    sim::ReplyFault fault;
    fault.step = sim::ReplyStep::EraseAcknowledge;
    fault.image = 1;
    fault.replyByte = 0xC5;
    sim::InstrumentConfig config;
    config.replyFaults.push_back(fault);
    startInstrument({"Revision03/NV_PROG_03.AXF", "Revision03/INIT.AXF", "Revision03/RF.AXF",
                     "Revision03/TALLIS.AXF"},
                    config);

    load({"", "Q", "0", "BB"});

    Json record = onlyRecord();
    EXPECT_EQ(record["outcome"], "Bootload Erase Error - FAILED");
    EXPECT_EQ(record["exit_status"], 255);
    EXPECT_EQ(record["images"][0]["sha256"], Sha256Of(loader));
    EXPECT_TRUE(record["images"][1]["sha256"].is_null())
        << "an image cut short has no hash of its file";
    EXPECT_TRUE(record["images"][2]["path"].is_null()) << "an image never reached";
    ASSERT_TRUE(record["transcript"].is_string());
    const fs::path transcript = record["transcript"].get<std::string>();
    EXPECT_EQ(transcript.parent_path(), state() / "vantrel-bootloader" / "transcripts");

    std::vector<std::string> lines;
    std::istringstream text(test::ReadFile(transcript));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line.substr(line.find_first_not_of(' ')));
    }
    ASSERT_GE(lines.size(), 4u);
    auto event = [](const std::string& line) { return line.substr(line.find(' ') + 1); };
    EXPECT_EQ(event(lines[0]), "open COM1 on " +
                                   fs::canonical(work.path() / "ports" / "com1").string() +
                                   " at 19200 baud");
    // The loader's bytes in one line with their count and range, its first and last 16 shown.
    const std::string loaderRun = "out 19200 image NV_PROG_03.AXF bytes 0-1199 (1200): ";
    auto run = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return event(line).starts_with(loaderRun);
    });
    ASSERT_NE(run, lines.end());
    EXPECT_EQ(event(*run), loaderRun + Hex(Bytes(loader.begin(), loader.begin() + 16)) + " ... " +
                               Hex(Bytes(loader.end() - 16, loader.end())));
    // The end of the exchange: the erase head, the wrong acknowledgement, the outcome.
    EXPECT_EQ(event(lines[lines.size() - 2]), "in 57600: C5");
    EXPECT_EQ(event(lines.back()), "outcome: Bootload Erase Error - FAILED (exit status 255)");
}

TEST_F(RecordedLoad, AStateDirectoryThatCannotBeWrittenLeavesTheLoadAsItWasAndOneLine) {
    image("Revision03/NV_PROG_03.AXF", 800);
    startInstrument({"Revision03/NV_PROG_03.AXF"});
    // A file where the state directory would be: no user, not even root, can create it.
    std::filesystem::remove(state());
    work.write("state", 10);

    ::testing::internal::CaptureStderr();
    load({"", "Q", "0", "BLANK"});
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(ReadJob(subject.job(), &LoadJob::phase), LoadPhase::CompletedLoaderOnly);
    EXPECT_EQ(ReadJob(subject.job(), &LoadJob::result), LoadResult::NoError);
    EXPECT_TRUE(err.starts_with("vantrel-bootloader: load record not written: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A load the operator stopped and one whose line hung up both end as "Bootload Error -
// ABORTED" while an image goes out; the record and the transcript tell them apart.
struct AbortCase {
    const char* name;
    bool hangUp;  // else a stop request, as a signal to the program makes one
    std::optional<std::string> interrupted;
    std::string telltale;  // an event of the transcript that says what ended the load
};

void PrintTo(const AbortCase& c, std::ostream* out) { *out << c.name; }

class AbortedLoad : public RecordedLoad, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortedLoad, SaysInItsRecordAndTranscriptWhetherItWasInterrupted) {
    image("Revision03/NV_PROG_03.AXF", 1200);
    image("Revision03/INIT.AXF", 3000);
    image("Revision03/RF.AXF", 400'000);  // longer than the tty holds: still going out
    image("Revision03/TALLIS.AXF", 2000);
    sim::InstrumentConfig config;
    constexpr std::size_t kIntoRf = 1 + 1200 + 2 + 2999 + 5000;
    if (GetParam().hangUp) {
        sim::LineFault fault;
        fault.kind = sim::LineFault::Kind::HangUp;
        fault.image = 2;
        fault.offset = 5000;
        config.lineFaults.push_back(fault);
    } else {
        config.pacing = 1;  // the line's own rate: the stop comes while RF goes out
    }
    startInstrument({"Revision03/NV_PROG_03.AXF", "Revision03/INIT.AXF", "Revision03/RF.AXF",
                     "Revision03/TALLIS.AXF"},
                    config);
    std::thread stopper([&] {
        if (GetParam().hangUp) return;
        instrument->waitForBytesReceived(kIntoRf, std::chrono::seconds(20));
        subject.requestStop("SIGTERM");
    });

    load({"", "Q", "0", "BB"});
    stopper.join();

    Json record = onlyRecord();
    EXPECT_EQ(record["outcome"], "Bootload Error - ABORTED");
    EXPECT_EQ(record["exit_status"], 255);
    if (GetParam().interrupted) {
        EXPECT_EQ(record["interrupted"], *GetParam().interrupted);
    } else {
        EXPECT_FALSE(record.contains("interrupted")) << record;
    }
    ASSERT_TRUE(record["transcript"].is_string());
    std::vector<std::string> events;
    std::istringstream text(test::ReadFile(record["transcript"].get<std::string>()));
    for (std::string line; std::getline(text, line);) {
        line = line.substr(line.find_first_not_of(' '));
        events.push_back(line.substr(line.find(' ') + 1));
    }
    ASSERT_GE(events.size(), 2u);
    EXPECT_NE(std::find(events.begin(), events.end(), GetParam().telltale), events.end());
    EXPECT_EQ(events[events.size() - 2].starts_with("interrupted: "),
              GetParam().interrupted.has_value())
        << events[events.size() - 2];
    EXPECT_EQ(events.back(), "outcome: Bootload Error - ABORTED (exit status 255)");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, AbortedLoad,
    ::testing::Values(AbortCase{"StoppedBySigterm", false, "SIGTERM", "interrupted: SIGTERM"},
                      AbortCase{"LineHungUp", true, std::nullopt, "line lost"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::record
