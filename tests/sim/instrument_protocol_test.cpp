// The instrument's side of the protocol, byte by byte, without a line.

#include "instrument_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/protocol.h"
#include "sim_scratch.h"

namespace vantrel::sim {
namespace {

using namespace std::chrono_literals;
using test::ImageBytes;

// Drives InstrumentProtocol one byte at a time, each with the baud rate it arrives at, and checks
// the Reaction that comes back: the role given to the byte, the replies, their delay, the findings
// and whether the load has ended. The instrument keeps its place in the load between calls, so a
// test has to feed the stages in order: handshake, loader, firmware image, checksum exchange,
// closing byte. Misbehaviour is set up beforehand through ProtocolSettings and its reply faults.
// Delays are read from the reaction as values; the tests do not wait for them.
constexpr std::uint32_t kSlow = protocol::kLoaderBaudRate;
constexpr std::uint32_t kFast = protocol::kFastBaudRate;

// Returns one reaction per byte, so index n in the result belongs to byte n of the input. The
// instrument keeps its state afterwards, which lets a test split one load over several calls and
// change the speed between them.
std::vector<Reaction> Feed(InstrumentProtocol& instrument, const std::vector<std::uint8_t>& bytes,
                           std::uint32_t baud = kSlow) {
    std::vector<Reaction> reactions;
    for (std::uint8_t byte : bytes) reactions.push_back(instrument.receive(byte, baud));
    return reactions;
}

// Keeps the order of the replies, so a comparison with a literal list also checks which byte goes
// out first.
std::vector<std::uint8_t> Replies(const Reaction& reaction) {
    std::vector<std::uint8_t> bytes;
    for (const auto& reply : reaction.replies) bytes.push_back(reply.byte);
    return bytes;
}

// A loader of 5 bytes and one firmware image of 6 bytes to send.
ProtocolSettings SmallLoad() {
    ProtocolSettings settings;
    // The position in this list is the image number used by faults and findings: 0 is the loader,
    // 1 the firmware image.
    settings.images = {{"LOADER.AXF", ImageBytes(5, 1)}, {"IMAGE.AXF", ImageBytes(6, 2)}};
    return settings;
}

// Takes the instrument through the handshake, the loader and image 1 at 19200 baud.
void FeedImages(InstrumentProtocol& instrument, const ProtocolSettings& settings) {
    // The order matters, as the instrument tells these bytes apart by its place in the load. No
    // speed command is sent, so the default speed of Feed holds throughout.
    Feed(instrument, {protocol::kHandshake});
    Feed(instrument, settings.images[0].bytes);
    Feed(instrument, settings.images[1].bytes);
}

class HandshakeReplyTest : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(HandshakeReplyTest, AnswersTheConfiguredByte) {
    ProtocolSettings settings;
    // No images are configured here; the handshake is answered without them.
    settings.handshakeReply = GetParam();
    InstrumentProtocol instrument(settings);

    Reaction reaction = instrument.receive(protocol::kHandshake, kSlow);

    EXPECT_EQ(reaction.role, Role::Handshake);
    EXPECT_EQ(Replies(reaction), std::vector<std::uint8_t>{GetParam()});
    EXPECT_EQ(reaction.replyDelay, 0ms);
    EXPECT_TRUE(reaction.findings.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryState, HandshakeReplyTest,
                         ::testing::Values(protocol::kReplyMaintenance,
                                           protocol::kReplyMaintenanceAlternate,
                                           protocol::kReplyHardwareRev02,
                                           protocol::kReplyHardwareRev03));

// The odd byte is still sent as configured, but the load ends with a fault in the same reaction.
// Images are configured, so the second handshake shows that the instrument went back to the start
// instead of waiting for loader bytes.
TEST(InstrumentProtocolTest, AReplyThatNamesNoStateEndsTheLoad) {
    ProtocolSettings settings = SmallLoad();
    settings.handshakeReply = 0x42;
    InstrumentProtocol instrument(settings);

    Reaction reaction = instrument.receive(protocol::kHandshake, kSlow);

    EXPECT_EQ(Replies(reaction), std::vector<std::uint8_t>{0x42});
    EXPECT_EQ(reaction.loadFinished, LoadEnd::Fault);
    // The host's next load starts with a handshake again.
    EXPECT_EQ(instrument.receive(protocol::kHandshake, kSlow).role, Role::Handshake);
}

TEST(InstrumentProtocolTest, SilentHandshakeSendsNothingAndEndsTheLoad) {
    ProtocolSettings settings;
    // An empty optional means no answer at all, unlike a configured byte of any value.
    settings.handshakeReply = std::nullopt;
    InstrumentProtocol instrument(settings);

    Reaction reaction = instrument.receive(protocol::kHandshake, kSlow);

    EXPECT_TRUE(reaction.replies.empty());
    // Empty replies alone would not show a withheld answer, since the first byte of an erase head
    // has none either; this field names the step that stayed silent.
    EXPECT_EQ(reaction.silent, ReplyStep::Handshake);
    EXPECT_EQ(reaction.loadFinished, LoadEnd::Fault);
}

TEST(InstrumentProtocolTest, WithoutAFileSetEveryOtherByteIsUnexpected) {
    InstrumentProtocol instrument(ProtocolSettings{});
    Feed(instrument, {protocol::kHandshake});

    // With no images to wait for, the instrument is back to awaiting a handshake after the first
    // one, as the awaited text below confirms.
    Reaction reaction = instrument.receive(0x7F, kSlow);

    EXPECT_EQ(reaction.role, Role::Unexpected);
    ASSERT_EQ(reaction.findings.size(), 1u);
    EXPECT_EQ(reaction.findings[0].kind, FindingKind::UnexpectedByte);
    EXPECT_EQ(reaction.findings[0].awaited, "the handshake 0x00");
}

TEST(InstrumentProtocolTest, EraseHeadIsAcknowledgedAfterTheEraseDelay) {
    ProtocolSettings settings = SmallLoad();
    settings.eraseDelay = 35ms;
    InstrumentProtocol instrument(settings);
    Feed(instrument, {protocol::kHandshake});
    Feed(instrument, settings.images[0].bytes);

    // The first two bytes of an image form the erase head. Only the second one completes it, so
    // the first gets no reply and the second carries the acknowledgement and the delay.
    auto head = Feed(instrument, {settings.images[1].bytes[0], settings.images[1].bytes[1]});

    EXPECT_EQ(head[0].role, Role::EraseHead);
    EXPECT_TRUE(head[0].replies.empty());
    EXPECT_EQ(head[1].role, Role::EraseHead);
    EXPECT_TRUE(head[1].erasing);
    EXPECT_EQ(Replies(head[1]), std::vector<std::uint8_t>{protocol::kEraseAcknowledge});
    EXPECT_EQ(head[1].replyDelay, 35ms);
}

TEST(InstrumentProtocolTest, SlowEraseAndGarbageBeforeTheAcknowledgement) {
    ProtocolSettings settings = SmallLoad();
    ReplyFault fault;
    fault.step = ReplyStep::EraseAcknowledge;
    // Aims the fault at the firmware image; image 0 is the loader.
    fault.image = 1;
    fault.delay = 1500ms;
    fault.garbageBefore = {0x11, 0x22};
    settings.replyFaults = {fault};
    InstrumentProtocol instrument(settings);
    Feed(instrument, {protocol::kHandshake});
    Feed(instrument, settings.images[0].bytes);

    auto head = Feed(instrument, {settings.images[1].bytes[0], settings.images[1].bytes[1]});

    EXPECT_EQ(Replies(head[1]),
              (std::vector<std::uint8_t>{0x11, 0x22, protocol::kEraseAcknowledge}));
    EXPECT_EQ(head[1].replyDelay, 1500ms);
    // The right acknowledgement still arrives after the garbage, so the load goes on despite the
    // delay and the two extra bytes.
    EXPECT_FALSE(head[1].loadFinished);
}

TEST(InstrumentProtocolTest, AWrongAcknowledgementEndsTheLoad) {
    ProtocolSettings settings = SmallLoad();
    ReplyFault fault;
    fault.step = ReplyStep::EraseAcknowledge;
    fault.image = 1;
    // This byte takes the place of the acknowledgement and is not sent in addition to it, so the
    // reply below is a single byte.
    fault.replyByte = 0xC5;
    settings.replyFaults = {fault};
    InstrumentProtocol instrument(settings);
    Feed(instrument, {protocol::kHandshake});
    Feed(instrument, settings.images[0].bytes);

    auto head = Feed(instrument, {settings.images[1].bytes[0], settings.images[1].bytes[1]});

    EXPECT_EQ(Replies(head[1]), std::vector<std::uint8_t>{0xC5});
    EXPECT_EQ(head[1].loadFinished, LoadEnd::Fault);
    EXPECT_EQ(instrument.receive(protocol::kHandshake, kSlow).role, Role::Handshake);
}

TEST(InstrumentProtocolTest, ImageBytesAfterTheSpeedCommandAreExpectedAt57600) {
    ProtocolSettings settings = SmallLoad();
    InstrumentProtocol instrument(settings);
    Feed(instrument, {protocol::kHandshake});
    Feed(instrument, settings.images[0].bytes);
    // Both command bytes still travel at 19200; the new speed counts from the byte after the speed
    // code.
    auto speed = Feed(instrument, {protocol::kLinkSpeed, protocol::kSpeedCode57600});
    EXPECT_EQ(speed[0].role, Role::SpeedCommand);
    EXPECT_EQ(speed[1].role, Role::SpeedCode);

    // The first head byte comes at the old speed: the host forgot to follow.
    Reaction early = instrument.receive(settings.images[1].bytes[0], kSlow);
    // The other 5 of the 6 image bytes follow at 57600, without repeating the first, and none of
    // them may raise a finding.
    auto rest = Feed(instrument,
                     {settings.images[1].bytes.begin() + 1, settings.images[1].bytes.end()}, kFast);

    // Guards the indexing below, which would be out of range if there were no finding.
    ASSERT_EQ(early.findings.size(), 1u);
    EXPECT_EQ(early.findings[0].kind, FindingKind::WrongSpeed);
    EXPECT_EQ(early.findings[0].image, 1);
    EXPECT_EQ(early.findings[0].offset, 0);
    EXPECT_EQ(early.findings[0].baud, kSlow);
    EXPECT_EQ(early.findings[0].expectedBaud, kFast);
    for (const auto& reaction : rest) EXPECT_TRUE(reaction.findings.empty());
}

TEST(InstrumentProtocolTest, AnUnknownSpeedCodeLeavesTheSpeed) {
    ProtocolSettings settings = SmallLoad();
    InstrumentProtocol instrument(settings);
    Feed(instrument, {protocol::kHandshake});
    Feed(instrument, settings.images[0].bytes);

    // The code 0x44 is reported but changes nothing, so the image byte that follows at 19200 must
    // not count as sent at the wrong speed.
    auto speed = Feed(instrument, {protocol::kLinkSpeed, 0x44});

    ASSERT_EQ(speed[1].findings.size(), 1u);
    EXPECT_EQ(speed[1].findings[0].kind, FindingKind::UnknownSpeedCode);
    EXPECT_TRUE(instrument.receive(settings.images[1].bytes[0], kSlow).findings.empty());
}

TEST(InstrumentProtocolTest, ChecksumBytesAreTheWordOverTheImageBytes) {
    ProtocolSettings settings = SmallLoad();
    InstrumentProtocol instrument(settings);
    FeedImages(instrument, settings);
    // The word runs over loader and image joined in the order they were sent, 5 + 6 = 11 bytes.
    // The handshake is not part of it.
    std::vector<std::uint8_t> all = settings.images[0].bytes;
    all.insert(all.end(), settings.images[1].bytes.begin(), settings.images[1].bytes.end());
    const std::uint16_t word = ChecksumWordOf(all);

    // The same request byte is sent twice and its meaning comes from its position: the first asks
    // for the high byte of the word, the second for the low byte. A word of 0x29B1 would be
    // answered with 0x29, then 0xB1.
    auto exchange = Feed(instrument, {protocol::kChecksumRequest, protocol::kChecksumRequestSecond,
                                      protocol::kChecksumByteRequest,
                                      protocol::kChecksumByteRequest, protocol::kClosingByte});

    EXPECT_EQ(exchange[0].role, Role::ChecksumRequest);
    EXPECT_EQ(exchange[1].role, Role::ChecksumRequestSecond);
    EXPECT_EQ(Replies(exchange[2]),
              std::vector<std::uint8_t>{static_cast<std::uint8_t>(word >> 8)});
    EXPECT_EQ(Replies(exchange[3]),
              std::vector<std::uint8_t>{static_cast<std::uint8_t>(word & 0xFF)});
    EXPECT_EQ(exchange[4].role, Role::ClosingByte);
    EXPECT_EQ(exchange[4].loadFinished, LoadEnd::Closed);
    for (const auto& reaction : exchange) EXPECT_TRUE(reaction.findings.empty());
}

TEST(InstrumentProtocolTest, ChecksumWordOverride) {
    ProtocolSettings settings = SmallLoad();
    // Replaces the word computed from the images. Its two halves are equal, so this test shows the
    // override, while the byte order is covered by the test above.
    settings.checksumWord = 0xFFFF;
    InstrumentProtocol instrument(settings);
    FeedImages(instrument, settings);

    auto exchange =
        Feed(instrument, {protocol::kChecksumRequest, protocol::kChecksumRequestSecond,
                          protocol::kChecksumByteRequest, protocol::kChecksumByteRequest});

    EXPECT_EQ(Replies(exchange[2]), std::vector<std::uint8_t>{0xFF});
    EXPECT_EQ(Replies(exchange[3]), std::vector<std::uint8_t>{0xFF});
}

TEST(InstrumentProtocolTest, AfterASilentChecksumByteTheNextRequestIsTheClosingByte) {
    ProtocolSettings settings = SmallLoad();
    ReplyFault fault;
    // Only the high byte is withheld. The exchange below therefore has no second byte request: the
    // closing byte follows directly, and the load still ends as closed, not as a fault.
    fault.step = ReplyStep::ChecksumHigh;
    fault.silent = true;
    settings.replyFaults = {fault};
    InstrumentProtocol instrument(settings);
    FeedImages(instrument, settings);

    auto exchange = Feed(instrument, {protocol::kChecksumRequest, protocol::kChecksumRequestSecond,
                                      protocol::kChecksumByteRequest, protocol::kClosingByte});

    EXPECT_EQ(exchange[2].silent, ReplyStep::ChecksumHigh);
    EXPECT_TRUE(exchange[2].replies.empty());
    EXPECT_EQ(exchange[3].role, Role::ClosingByte);
    EXPECT_EQ(exchange[3].loadFinished, LoadEnd::Closed);
}

// The nine ASCII digits are the customary check input for CRC algorithms, and 0x29B1 is the
// published result for this variant. It pins the function to a known value, which the test of the
// checksum exchange cannot do because it computes its expected word in code.
TEST(InstrumentProtocolTest, ChecksumIsCrc16CcittFalse) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc16Ccitt({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
              0x29B1);
}

}  // namespace
}  // namespace vantrel::sim
