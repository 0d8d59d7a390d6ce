#include "link/image_download.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stop_token>

#include "job/load_job.h"
#include "link/load_observer.h"
#include "platform/sha256.h"
#include "support/load_bench.h"
#include "support/working_directory.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeClock;
using test::ScriptedInstrument;
using test::WorkingDirectory;
using ::testing::ElementsAreArray;

constexpr int kEraseMode = 1;
constexpr int kStraight = 2;

std::string Sha256Of(std::span<const std::uint8_t> bytes) {
    platform::Sha256 hash;
    hash.update(bytes);
    return hash.hexDigest();
}

// What the load tells its observers of each image: the sizes it started with and the bytes it
// hashes for the record (counted and hashed, not kept: an image may be gigabytes).
class ImageWitness final : public LoadObserver {
public:
    void imageStarted(std::string_view, std::string_view, std::int32_t fileBytes,
                      std::int32_t sizeToSend) override {
        started.emplace_back(fileBytes, sizeToSend);
    }
    void imageRead(std::span<const std::uint8_t> bytes) override {
        readBytes += bytes.size();
        hash.update(bytes);
    }
    void imageSent() override { ++sent; }

    std::vector<std::pair<std::int32_t, std::int32_t>> started;
    std::uint64_t readBytes = 0;
    platform::Sha256 hash;
    int sent = 0;
};

class SendImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetJobFields(load.job);
        ASSERT_EQ(OpenPort(load, 0), 0);
        instrument.events.clear();
        // What the window would see whenever bytes go out.
        instrument.beforeWrite = [this] {
            seenBytesSent.push_back(ReadJob(load.job, &LoadJob::bytesSent));
            seenPhases.push_back(ReadJob(load.job, &LoadJob::phase));
        };
        // Acknowledges the erase head once both of its bytes are in.
        instrument.respond = [this](std::uint8_t) -> std::vector<std::uint8_t> {
            if (instrument.written.size() == 2 && ack) return {*ack};
            return {};
        };
    }
    void TearDown() override { ClosePort(load, 0); }

    // The events on the line without their times.
    std::vector<std::string> lineEvents() const {
        std::vector<std::string> events;
        for (const auto& event : instrument.events)
            events.push_back(event.substr(event.find(' ') + 1));
        return events;
    }

    WorkingDirectory work;
    test::LoadBench bench;
    FakeClock& clock = bench.clock;
    ScriptedInstrument& instrument = bench.instrument;
    LoadContext& load = bench.load;
    std::optional<std::uint8_t> ack = 0xC6;
    std::vector<std::int32_t> seenBytesSent;
    std::vector<LoadPhase> seenPhases;
};

TEST_F(SendImageTest, FirmwareImageGoesOutAsHeadThenBlocksOfAThousand) {
    auto file = work.write("Revision02/INIT.AXF", 10'000);

    EXPECT_EQ(SendImage(load, "INIT.AXF", 0, "Revision02", kEraseMode, 1), 0);

    std::vector<std::string> expected = {"purge in", "write " + ScriptedInstrument::Hex(file[0]),
                                         "write " + ScriptedInstrument::Hex(file[1]), "read C6"};
    for (int block = 0; block < 9; ++block) expected.push_back("write [1000]");
    expected.push_back("write [997]");
    EXPECT_THAT(lineEvents(), ElementsAreArray(expected));
    EXPECT_EQ(instrument.written, std::vector<std::uint8_t>(file.begin(), file.end() - 1));
    EXPECT_EQ(ReadJob(load.job, &LoadJob::fileSize), 9999);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::bytesSent), 9999);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::currentFile), "INIT.AXF");
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Writing);
    // bytesSent stays 0 through the head and first block, then moves once per block.
    EXPECT_THAT(seenBytesSent,
                ElementsAreArray({0, 0, 0, 1002, 2002, 3002, 4002, 5002, 6002, 7002, 8002, 9002}));
    EXPECT_EQ(seenPhases[0], LoadPhase::Erasing);
    EXPECT_EQ(seenPhases[2], LoadPhase::Writing);
}

TEST_F(SendImageTest, LoaderImageGoesOutStraightAndWhole) {
    auto file = work.write("Revision03/NV_PROG_03.AXF", 2500);

    EXPECT_EQ(SendImage(load, "NV_PROG_03.AXF", 0, "Revision03", kStraight, 0), 0);

    EXPECT_THAT(lineEvents(), ElementsAreArray({"write [1000]", "write [1000]", "write [500]"}));
    EXPECT_EQ(instrument.written, file);
    EXPECT_EQ(clock.now(), 0) << "no pause without the erase handshake";
    EXPECT_THAT(seenPhases, ::testing::Each(LoadPhase::Writing));
    EXPECT_EQ(ReadJob(load.job, &LoadJob::fileSize), 2500);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::bytesSent), 2500);
}

TEST_F(SendImageTest, FileOnlyInTheWorkingDirectoryIsSentFromThereUnderItsName) {
    auto file = work.write("RF.AXF", 1500);
    work.write("Revision02/OTHER.AXF", 10);

    EXPECT_EQ(SendImage(load, "RF.AXF", 0, "Revision02", kStraight, 0), 0);

    EXPECT_EQ(instrument.written, file);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::currentFile), "RF.AXF");
    EXPECT_EQ(ReadJob(load.job, &LoadJob::fileSize), 1500);
}

TEST_F(SendImageTest, RevisionDirectoryComesFirst) {
    work.write("RF.AXF", 100, 1);
    auto inRevision = work.write("Revision02/RF.AXF", 120, 2);
    EXPECT_EQ(SendImage(load, "RF.AXF", 0, "Revision02", kStraight, 0), 0);
    EXPECT_EQ(instrument.written, inRevision);
}

TEST_F(SendImageTest, MissingFileIsReportedByNameWithThePhaseUnchanged) {
    WriteJob(load.job, &LoadJob::phase, LoadPhase::Connecting);
    WriteJob(load.job, &LoadJob::bytesSent, 5);
    WriteJob(load.job, &LoadJob::fileSize, 7);

    EXPECT_EQ(SendImage(load, "MISSING.AXF", 0, "Revision02", kEraseMode, 1), 4);

    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Connecting);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::currentFile), "MISSING.AXF");
    EXPECT_EQ(ReadJob(load.job, &LoadJob::bytesSent), 0);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::fileSize), 0);
    EXPECT_TRUE(instrument.events.empty());
}

struct AckLimitCase {
    std::size_t fileBytes;  // the last byte is dropped
    std::int64_t limitSeconds;
};

void PrintTo(const AckLimitCase& c, std::ostream* out) { *out << c.fileBytes << " bytes"; }

class EraseLimitTest : public SendImageTest, public ::testing::WithParamInterface<AckLimitCase> {};

TEST_P(EraseLimitTest, SilentInstrumentTimesOutAfterTheLimitForTheSize) {
    work.write("Revision02/BIG.AXF", GetParam().fileBytes);
    ack.reset();

    EXPECT_EQ(SendImage(load, "BIG.AXF", 0, "Revision02", kEraseMode, 1), 2);

    // Purge pause and head pause, then reads until the clock is more than the limit past.
    EXPECT_EQ(clock.now(), 200 + (GetParam().limitSeconds + 1) * 1000);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Erasing);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::bytesSent), 0);
    EXPECT_EQ(instrument.written.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(AroundTheLargeImageSize, EraseLimitTest,
                         ::testing::Values(AckLimitCase{3'145'728 + 1, 60},
                                           AckLimitCase{3'145'728 + 2, 400}));

TEST_F(SendImageTest, WrongAcknowledgementEndsTheImageAtOnce) {
    work.write("Revision02/INIT.AXF", 5000);
    ack = 0xC5;

    EXPECT_EQ(SendImage(load, "INIT.AXF", 0, "Revision02", kEraseMode, 1), -1);

    EXPECT_EQ(instrument.written.size(), 2u);
    EXPECT_EQ(clock.now(), 200);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Erasing);
}

TEST_F(SendImageTest, DeviceGoneDuringTheBodyAbortsTheImage) {
    work.write("Revision02/INIT.AXF", 5000);
    instrument.respond = [this](std::uint8_t) -> std::vector<std::uint8_t> {
        if (instrument.written.size() == 2) return {0xC6};
        // The instrument is unplugged once the first block is in.
        if (instrument.written.size() == 1002) instrument.hungUp = true;
        return {};
    };

    EXPECT_EQ(SendImage(load, "INIT.AXF", 0, "Revision02", kEraseMode, 1), 1);

    EXPECT_EQ(instrument.written.size(), 1002u);
    EXPECT_EQ(std::count(instrument.events.begin(), instrument.events.end(), "200 write failed"), 1)
        << "no write after the first that failed";
    EXPECT_EQ(ReadJob(load.job, &LoadJob::bytesSent), 1002);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Writing);
}

// Unplugged once the erase head is in: the acknowledgement can never come, so the image ends
// as aborted at the first dead read, not as an erase time-out a minute later.
TEST_F(SendImageTest, DeviceGoneDuringTheEraseAbortsTheImage) {
    work.write("Revision02/INIT.AXF", 5000);
    instrument.respond = [this](std::uint8_t) -> std::vector<std::uint8_t> {
        if (instrument.written.size() == 2) instrument.hungUp = true;
        return {};
    };

    EXPECT_EQ(SendImage(load, "INIT.AXF", 0, "Revision02", kEraseMode, 1), 1);

    EXPECT_EQ(instrument.written.size(), 2u);
    EXPECT_EQ(clock.now(), 1200);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Erasing);
}

// The line takes the first block and part of the second, then nothing more: after ten seconds
// without progress the image ends as timed out while writing, with the first block counted.
TEST_F(SendImageTest, LineThatStopsTakingBytesEndsTheImageAsTimedOut) {
    work.write("Revision02/NV_PROG.AXF", 5000);
    instrument.writeLimits = {1000, 300};
    instrument.writeLimits.insert(instrument.writeLimits.end(), 30, 0);

    EXPECT_EQ(SendImage(load, "NV_PROG.AXF", 0, "Revision02", kStraight, 0), 2);

    EXPECT_EQ(instrument.written.size(), 1300u);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Writing);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::bytesSent), 1000);
    // 300 bytes in the first second, then writes until the clock reads 11 seconds past that.
    EXPECT_EQ(clock.now(), 12 * 1000 + 11);
}

// An erase head that cannot go out is not waited on for the minute of the erase.
TEST_F(SendImageTest, EraseHeadTheLineNeverTakesTimesOutWhileErasing) {
    work.write("Revision02/INIT.AXF", 5000);
    instrument.writeLimits = std::deque<std::size_t>(30, 0);

    EXPECT_EQ(SendImage(load, "INIT.AXF", 0, "Revision02", kEraseMode, 1), 2);

    EXPECT_TRUE(instrument.written.empty());
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Erasing);
    // The purge pause, eleven tries of the first byte, the head pause and one read.
    EXPECT_EQ(clock.now(), 100 + 11 * 1000 + 10 + 100 + 1000);
}

TEST_F(SendImageTest, StopRequestEndsTheImageBeforeItsNextBlock) {
    work.write("Revision02/NV_PROG.AXF", 5000);
    auto& stop = bench.stop;
    instrument.respond = [&](std::uint8_t) -> std::vector<std::uint8_t> {
        if (instrument.written.size() == 2000) stop.request_stop();
        return {};
    };

    EXPECT_EQ(SendImage(load, "NV_PROG.AXF", 0, "Revision02", kStraight, 0), 1);

    EXPECT_EQ(instrument.written.size(), 2000u);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::bytesSent), 2000);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Writing);
}

struct ShortImageCase {
    std::size_t fileBytes;
    int eraseMode;
    int dropLastByte;
    std::int32_t sizeShown;  // the window shows the size to send, never below 0
};

void PrintTo(const ShortImageCase& c, std::ostream* out) {
    *out << c.fileBytes << " bytes, erase mode " << c.eraseMode << ", drop " << c.dropLastByte;
}

class ShortImageTest : public SendImageTest,
                       public ::testing::WithParamInterface<ShortImageCase> {};

TEST_P(ShortImageTest, ImageWithTooLittleToSendFailsWithNothingSent) {
    work.write("Revision02/TINY.AXF", GetParam().fileBytes);

    EXPECT_EQ(
        SendImage(load, "TINY.AXF", 0, "Revision02", GetParam().eraseMode, GetParam().dropLastByte),
        -1);

    EXPECT_TRUE(instrument.written.empty());
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Writing);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::currentFile), "TINY.AXF");
    EXPECT_EQ(ReadJob(load.job, &LoadJob::fileSize), GetParam().sizeShown);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::bytesSent), 0);
}

INSTANTIATE_TEST_SUITE_P(
    TooShort, ShortImageTest,
    ::testing::Values(ShortImageCase{0, kEraseMode, 1, 0}, ShortImageCase{1, kEraseMode, 1, 0},
                      ShortImageCase{2, kEraseMode, 1, 1}, ShortImageCase{1, kEraseMode, 0, 1},
                      ShortImageCase{0, kStraight, 0, 0}, ShortImageCase{1, kStraight, 1, 0},
                      ShortImageCase{0, kStraight, 1, 0}));

TEST_F(SendImageTest, ShortestImagesThatFitAreSent) {
    work.write("Revision02/HEAD.AXF", 3);
    EXPECT_EQ(SendImage(load, "HEAD.AXF", 0, "Revision02", kEraseMode, 1), 0);
    EXPECT_EQ(instrument.written.size(), 2u);
    instrument.written.clear();
    work.write("Revision02/ONE.AXF", 1);
    EXPECT_EQ(SendImage(load, "ONE.AXF", 0, "Revision02", kStraight, 0), 0);
    EXPECT_EQ(instrument.written.size(), 1u);
}

TEST_F(SendImageTest, NameTooLongForALoadIsRefusedNotCutShort) {
    std::string longName(76, 'A');
    longName += ".AXF";  // 80 characters
    work.write(longName, 100);
    work.write(longName.substr(0, 79), 100);

    EXPECT_EQ(SendImage(load, longName, 0, "Revision02", kStraight, 0), 4);
    EXPECT_TRUE(instrument.written.empty());

    // A name that fits alone but not behind the revision directory has no place either: the
    // bare name would pass over the revision directory, which comes first.
    std::string fitting(75, 'B');
    fitting += ".AXF";
    work.write(fitting, 50);
    EXPECT_EQ(SendImage(load, fitting, 0, "Revision02", kStraight, 0), 4);
    EXPECT_TRUE(instrument.written.empty());
    EXPECT_EQ(ReadJob(load.job, &LoadJob::currentFile), fitting);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::fileSize), 0);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Ready);

    // A revision path of 79 characters fits: the bare name is then found and sent.
    std::string shorter(64, 'C');
    shorter += ".AXF";  // "Revision02\" and this: 79 characters
    auto bytes = work.write(shorter, 50);
    EXPECT_EQ(SendImage(load, shorter, 0, "Revision02", kStraight, 0), 0);
    EXPECT_EQ(instrument.written, bytes);
}

TEST_F(SendImageTest, DirectoryInPlaceOfAnImageIsMissing) {
    std::filesystem::create_directories(work.path() / "Revision02" / "INIT.AXF");
    EXPECT_EQ(SendImage(load, "INIT.AXF", 0, "Revision02", kEraseMode, 1), 4);
}

// The file is changed once the instrument has the first block of the body: the load goes on
// with the image as it was when its send began, and hashes exactly those bytes.
struct ChangeCase {
    const char* name;
    std::function<void(const fs::path& file)> change;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class ImageChangedDuringItsSend : public SendImageTest,
                                  public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ImageChangedDuringItsSend, GoesOutAsItWasTaken) {
    const auto file = work.path() / "Revision02/INIT.AXF";
    const auto taken = work.write("Revision02/INIT.AXF", 10'000);
    instrument.respond = [&](std::uint8_t) -> std::vector<std::uint8_t> {
        if (instrument.written.size() == 2) return {0xC6};
        if (instrument.written.size() == 1002) GetParam().change(file);
        return {};
    };
    ImageWitness witness;
    bench.observers.add(witness);

    EXPECT_EQ(SendImage(load, "INIT.AXF", 0, "Revision02", kEraseMode, 1), 0);

    EXPECT_EQ(instrument.written, std::vector<std::uint8_t>(taken.begin(), taken.end() - 1));
    EXPECT_EQ(ReadJob(load.job, &LoadJob::fileSize), 9999);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::bytesSent), 9999);
    using Sizes = std::pair<std::int32_t, std::int32_t>;
    EXPECT_THAT(witness.started, ElementsAreArray({Sizes{10'000, 9999}}));
    EXPECT_EQ(witness.readBytes, taken.size());
    EXPECT_EQ(witness.hash.hexDigest(), Sha256Of(taken));
    EXPECT_EQ(witness.sent, 1);
}

void WriteOver(const fs::path& file, std::size_t size, std::ios::openmode mode) {
    auto bytes = WorkingDirectory::Content(size, 9);
    std::ofstream(file, std::ios::binary | mode)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ImageChangedDuringItsSend,
    ::testing::Values(
        // What a copy over the file does: the same file, cut to nothing and written anew.
        ChangeCase{"RewrittenInPlaceLonger",
                   [](const fs::path& file) { WriteOver(file, 14'000, std::ios::trunc); }},
        ChangeCase{"RewrittenInPlaceShorter",
                   [](const fs::path& file) { WriteOver(file, 3000, std::ios::trunc); }},
        ChangeCase{"Grown", [](const fs::path& file) { WriteOver(file, 3000, std::ios::app); }},
        // What a sync tool does: another file renamed over the name.
        ChangeCase{"ReplacedByRename",
                   [](const fs::path& file) {
                       WriteOver(fs::path(file) += ".new", 6000, std::ios::trunc);
                       fs::rename(fs::path(file) += ".new", file);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes a load's signed 32-bit counts cannot carry: refused from the file's size alone, before
// any of it is read, with the size on standard error and the box of a failed image.
class OversizedImageTest : public SendImageTest,
                           public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(OversizedImageTest, IsRefusedUnreadWithOneLineAndNothingSent) {
    const auto file = work.path() / "Revision02/BIG.AXF";
    work.write("Revision02/BIG.AXF", 0);
    fs::resize_file(file, GetParam());  // sparse: no disk, but every byte reads as 0
    ImageWitness witness;
    bench.observers.add(witness);

    const int result = SendImage(load, "BIG.AXF", 0, "Revision02", kEraseMode, 1);
    const std::string errors = bench.err.str();

    EXPECT_EQ(result, -1);
    EXPECT_TRUE(instrument.events.empty());
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase), LoadPhase::Writing);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::currentFile), "BIG.AXF");
    EXPECT_EQ(ReadJob(load.job, &LoadJob::fileSize), 0);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::bytesSent), 0);
    EXPECT_TRUE(witness.started.empty()) << "a size the counts cannot carry is reported nowhere";
    EXPECT_EQ(witness.readBytes, 0u);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("Revision02/BIG.AXF"), std::string::npos) << errors;
    EXPECT_NE(errors.find(std::to_string(GetParam()) + " bytes"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(BeyondASigned32BitCount, OversizedImageTest,
                         ::testing::Values(std::uint64_t{1} << 31, std::uint64_t{3} << 30,
                                           (std::uint64_t{4} << 30) + 100));

// A FIFO where an image is expected is passed over at once, with a line that says what it is,
// never opened in a way that waits for a writer.
struct FifoCase {
    const char* name;
    bool fileInWorkingDirectory;
    int result;
};

void PrintTo(const FifoCase& c, std::ostream* out) { *out << c.name; }

class FifoInPlaceOfAnImage : public SendImageTest,
                             public ::testing::WithParamInterface<FifoCase> {};

TEST_P(FifoInPlaceOfAnImage, IsPassedOverWithoutWaiting) {
    WriteJob(load.job, &LoadJob::phase, LoadPhase::Connecting);
    fs::create_directories(work.path() / "Revision02");
    const auto fifo = work.path() / "Revision02/INIT.AXF";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::uint8_t> bare;
    if (GetParam().fileInWorkingDirectory) bare = work.write("INIT.AXF", 1500);

    auto sending = std::async(std::launch::async, [this] {
        return SendImage(load, "INIT.AXF", 0, "Revision02", kStraight, 0);
    });
    const bool returned = sending.wait_for(2s) == std::future_status::ready;
    if (!returned) {
        // Lets an open that waits for a writer return, so that the test ends.
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    const int result = sending.get();
    const std::string errors = bench.err.str();

    ASSERT_TRUE(returned) << "the send waited on the FIFO";
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(instrument.written, bare);
    EXPECT_EQ(ReadJob(load.job, &LoadJob::currentFile), "INIT.AXF");
    EXPECT_EQ(ReadJob(load.job, &LoadJob::phase),
              GetParam().fileInWorkingDirectory ? LoadPhase::Writing : LoadPhase::Connecting);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("Revision02/INIT.AXF"), std::string::npos) << errors;
    EXPECT_NE(errors.find("FIFO"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Places, FifoInPlaceOfAnImage,
                         ::testing::Values(FifoCase{"Alone", false, 4},
                                           FifoCase{"BeforeAFileInTheWorkingDirectory", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel
