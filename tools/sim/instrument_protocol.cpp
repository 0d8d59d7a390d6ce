/*
 * Plays the instrument's side of a firmware load as a state machine fed one byte at a time.
 * receive dispatches on expect_; the handler for that state fills a Reaction with the byte's role,
 * findings and replies, and moves expect_ on. A load runs from the handshake through the images,
 * with speed commands after any of them, to the checksum exchange and the closing byte, and
 * finishLoad then returns to the handshake. Image position, running CRC and expected speed carry
 * over between calls, so bytes must be passed in the order they arrive. ReadFileSet prepares the
 * images for the settings.
 */
#include "instrument_protocol.h"

#include <fstream>
#include <iterator>
#include <utility>

namespace vantrel::sim {
namespace {

// A firmware file holds its erase head (two bytes) and a last byte that is never sent.
constexpr std::size_t kEraseHeadAndLastByte = 3;

constexpr std::uint16_t kCrcStart = 0xFFFF;
constexpr std::uint16_t kFailureWord = 0xFFFF;

// The bytes of the erase head: the instrument erases once it has both.
constexpr std::int32_t kEraseHeadBytes = 2;

bool IsStateReply(std::uint8_t byte) {
    return byte == protocol::kReplyMaintenance || byte == protocol::kReplyMaintenanceAlternate ||
           byte == protocol::kReplyHardwareRev02 || byte == protocol::kReplyHardwareRev03;
}

// Works from the top bit down: the byte is XORed into the upper half, and each 1 shifted out XORs
// in the polynomial. From crc 0 and byte 0x01, the register is 0x0100, reaches 0x8000 after seven
// shifts and becomes 0x1021 at the eighth, the cast having dropped bit 16.
std::uint16_t CrcStep(std::uint16_t crc, std::uint8_t byte) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                  : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

std::uint16_t Reportable(std::uint16_t crc) { return crc == kFailureWord ? 0xFFFE : crc; }

}  // namespace

// Passing an earlier result as `crc` continues it, so the CRC of two spans in turn equals that of
// their bytes joined.
std::uint16_t Crc16Ccitt(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    for (std::uint8_t byte : bytes) crc = CrcStep(crc, byte);
    return crc;
}

// An empty span leaves the start value 0xFFFF, which is reported as 0xFFFE.
std::uint16_t ChecksumWordOf(std::span<const std::uint8_t> imageBytes) {
    return Reportable(Crc16Ccitt(imageBytes, kCrcStart));
}

InstrumentProtocol::InstrumentProtocol(ProtocolSettings settings)
    : settings_(std::move(settings)) {}

// The override skips Reportable on purpose: it is the one way for 0xFFFF to be answered.
std::uint16_t InstrumentProtocol::checksumWord() const {
    return settings_.checksumWord.value_or(Reportable(crc_));
}

// Reads the current state, so a message about a bad byte must be built before expect_, image_ or
// offset_ move on. With two images and image_ at 0, AfterImage names the head of image 1.
std::string InstrumentProtocol::awaiting() const {
    switch (expect_) {
        case Expect::Handshake:
            return "the handshake 0x00";
        case Expect::Image:
            return "byte " + std::to_string(offset_) + " of image " + std::to_string(image_);
        case Expect::AfterImage:
            if (image_ + 1 < static_cast<int>(settings_.images.size())) {
                return "the speed command 0x08 or the head of image " + std::to_string(image_ + 1);
            }
            return "the speed command 0x08 or the checksum request 0x09";
        case Expect::SpeedCode:
            return "a speed code";
        case Expect::ChecksumRequestSecond:
            return "the checksum request's second byte 0x07";
        case Expect::ChecksumByteRequest:
            return "the checksum byte request 0x01";
        case Expect::ClosingByte:
            return "the closing byte 0x01";
    }
    return "?";
}

// The byte is handled first and its speed judged afterwards, so a byte at the wrong speed still
// advances the protocol, and the finding can take its place from what the handler filled in.
// Outside the images, that place stays at -1.
Reaction InstrumentProtocol::receive(std::uint8_t byte, std::uint32_t baud) {
    Reaction reaction;
    // A speed code changes the speed of the bytes after it, not its own.
    const std::uint32_t expectedBaud = expectedBaud_;
    switch (expect_) {
        case Expect::Handshake:
            onHandshake(byte, reaction);
            break;
        case Expect::Image:
            onImageByte(byte, reaction);
            break;
        case Expect::AfterImage:
            onAfterImage(byte, reaction);
            break;
        case Expect::SpeedCode:
            onSpeedCode(byte, reaction);
            break;
        case Expect::ChecksumRequestSecond:
            // A wrong byte is reported but leaves expect_ alone, so the instrument goes on waiting
            // for the right one.
            if (byte != protocol::kChecksumRequestSecond) {
                unexpected(byte, reaction);
                break;
            }
            reaction.role = Role::ChecksumRequestSecond;
            // Each checksum request starts again with the high byte.
            checksumBytesAsked_ = 0;
            expect_ = Expect::ChecksumByteRequest;
            break;
        case Expect::ChecksumByteRequest:
            if (byte != protocol::kChecksumByteRequest) {
                unexpected(byte, reaction);
                break;
            }
            onChecksumByteRequest(reaction);
            break;
        case Expect::ClosingByte:
            if (byte != protocol::kClosingByte) {
                unexpected(byte, reaction);
                break;
            }
            reaction.role = Role::ClosingByte;
            finishLoad(LoadEnd::Closed, reaction);
            break;
    }
    // The saved speed matters for the closing byte too: finishLoad has already reset
    // expectedBaud_, so a closing byte sent at the fast speed would otherwise be reported as
    // wrong.
    if (baud != expectedBaud) {
        Finding finding;
        finding.kind = FindingKind::WrongSpeed;
        finding.image = reaction.image;
        finding.offset = reaction.offset;
        finding.got = byte;
        finding.baud = baud;
        finding.expectedBaud = expectedBaud;
        reaction.findings.push_back(finding);
    }
    return reaction;
}

void InstrumentProtocol::onHandshake(std::uint8_t byte, Reaction& reaction) {
    if (byte != protocol::kHandshake) {
        unexpected(byte, reaction);
        return;
    }
    reaction.role = Role::Handshake;
    // The CRC restarts only here, so it runs over the loader and all firmware images of one load.
    crc_ = kCrcStart;
    const ReplyFault* fault = faultFor(ReplyStep::Handshake, 0);
    // With no configured reply, a fault that carries a replyByte can still make the instrument
    // answer; without one, the load ends here in silence.
    if (!settings_.handshakeReply && (fault == nullptr || !fault->replyByte)) {
        reaction.silent = ReplyStep::Handshake;
        finishLoad(LoadEnd::Fault, reaction);
        return;
    }
    // The 0 from value_or is never sent: without a handshakeReply, this point is reached only with
    // a fault whose replyByte replaces it or whose silent flag drops the reply.
    answer(ReplyStep::Handshake, 0, settings_.handshakeReply.value_or(0), Role::HandshakeReply,
           std::chrono::milliseconds(0), reaction);
    if (reaction.silent) {
        finishLoad(LoadEnd::Fault, reaction);
        return;
    }
    // Garbage is queued before the reply, so the last entry is the reply proper.
    const std::uint8_t reply = reaction.replies.back().byte;
    // A byte that names no state ends the host's load at once (ConnectTarget fails).
    if (!IsStateReply(reply)) {
        finishLoad(LoadEnd::Fault, reaction);
        return;
    }
    // With no images expect_ stays at Handshake: the exchange can be repeated, and no end of load
    // is reported.
    if (!settings_.images.empty()) startImage(0);
}

// An empty image has no byte to wait for, so it counts as received at once. The index must be
// within settings_.images.
void InstrumentProtocol::startImage(int index) {
    image_ = index;
    offset_ = 0;
    expect_ = settings_.images[index].bytes.empty() ? Expect::AfterImage : Expect::Image;
}

// Needs offset_ to be below the image's size, which holds because expect_ leaves Image as soon as
// the last byte is in. The place is recorded before offset_ moves on.
void InstrumentProtocol::onImageByte(std::uint8_t byte, Reaction& reaction) {
    const auto& bytes = settings_.images[image_].bytes;
    const auto size = static_cast<std::int32_t>(bytes.size());
    reaction.image = image_;
    reaction.offset = offset_;
    reaction.size = size;
    reaction.role = image_ == 0                 ? Role::LoaderByte
                    : offset_ < kEraseHeadBytes ? Role::EraseHead
                                                : Role::ImageBody;
    // The byte as received goes into the CRC, not the expected one, so a damaged byte also shows
    // in the checksum word.
    crc_ = CrcStep(crc_, byte);
    // A wrong byte still uses up its place. After a lost byte, each later one is therefore
    // compared with the place before its own.
    if (byte != bytes[offset_]) {
        Finding finding;
        finding.kind = FindingKind::WrongByte;
        finding.image = image_;
        finding.offset = offset_;
        finding.expected = bytes[offset_];
        finding.got = byte;
        reaction.findings.push_back(finding);
    }
    for (const LineFault& fault : settings_.lineFaults) {
        if (fault.image == image_ && fault.offset == offset_) {
            reaction.lineFault = fault;
            break;
        }
    }
    ++offset_;
    // This must come before the acknowledgement: for an image of just two bytes both steps apply,
    // and a failed acknowledgement has to leave expect_ at Handshake, as finishLoad sets it.
    if (offset_ == size) expect_ = Expect::AfterImage;
    // offset_ has already moved on, so this fires on the byte at offset 1. The loader, image 0,
    // gets no acknowledgement.
    if (image_ > 0 && offset_ == kEraseHeadBytes) {
        reaction.erasing = true;
        answer(ReplyStep::EraseAcknowledge, image_, protocol::kEraseAcknowledge,
               Role::EraseAcknowledge, settings_.eraseDelay, reaction);
        // Without the acknowledgement the host ends its load (TimedOut or Failed).
        if (reaction.silent || reaction.replies.back().byte != protocol::kEraseAcknowledge) {
            finishLoad(LoadEnd::Fault, reaction);
        }
    }
}

// The order of the tests decides what a byte means. While images remain, 0x09 is not a checksum
// request but the first byte of the next image, and is reported as a wrong byte if that image
// starts with 0x7F.
void InstrumentProtocol::onAfterImage(std::uint8_t byte, Reaction& reaction) {
    const int next = image_ + 1;
    const bool moreImages = next < static_cast<int>(settings_.images.size());
    // An image whose first byte is 0x08 cannot be told from the speed command here; the
    // demo images begin like ELF files (0x7F), as real AXF files do.
    if (byte == protocol::kLinkSpeed) {
        reaction.role = Role::SpeedCommand;
        expect_ = Expect::SpeedCode;
    } else if (moreImages) {
        startImage(next);
        // The byte at hand is already the image's first, so it is passed on instead of waiting for
        // another.
        if (expect_ == Expect::Image) {
            onImageByte(byte, reaction);
        } else {
            unexpected(byte, reaction);
        }
    } else if (byte == protocol::kChecksumRequest) {
        reaction.role = Role::ChecksumRequest;
        expect_ = Expect::ChecksumRequestSecond;
    } else {
        unexpected(byte, reaction);
    }
}

// Whatever the code, the state returns to AfterImage with image_ unchanged, so the next image or
// the checksum request can follow, or another speed command. An unknown code keeps the expected
// speed as it was.
void InstrumentProtocol::onSpeedCode(std::uint8_t byte, Reaction& reaction) {
    reaction.role = Role::SpeedCode;
    expect_ = Expect::AfterImage;
    if (byte == protocol::kSpeedCode57600) {
        expectedBaud_ = protocol::kFastBaudRate;
    } else if (byte == protocol::kSpeedCode19200) {
        expectedBaud_ = protocol::kLoaderBaudRate;
    } else {
        Finding finding;
        finding.kind = FindingKind::UnknownSpeedCode;
        finding.got = byte;
        reaction.findings.push_back(finding);
    }
}

// The first request gets the high byte and the second the low one: a word of 0x29B1 goes out as
// 0x29, then 0xB1. The image is passed as -1 because faultFor ignores it for these steps.
void InstrumentProtocol::onChecksumByteRequest(Reaction& reaction) {
    reaction.role = Role::ChecksumByteRequest;
    reaction.detail = ++checksumBytesAsked_;
    const std::uint16_t word = checksumWord();
    const bool high = checksumBytesAsked_ == 1;
    answer(high ? ReplyStep::ChecksumHigh : ReplyStep::ChecksumLow, -1,
           static_cast<std::uint8_t>(high ? word >> 8 : word & 0xFF),
           high ? Role::ChecksumHigh : Role::ChecksumLow, std::chrono::milliseconds(0), reaction);
    // A host that waited in vain for a checksum byte asks for no more: its next 0x01 is the
    // closing byte.
    if (reaction.silent || !high) expect_ = Expect::ClosingByte;
}

// Builds a reply and applies the fault set for its step. A silent fault wins over its other
// settings: nothing is queued, and the caller must check reaction.silent before it looks at the
// last reply.
void InstrumentProtocol::answer(ReplyStep step, int image, std::uint8_t rightByte, Role role,
                                std::chrono::milliseconds delay, Reaction& reaction) {
    const ReplyFault* fault = faultFor(step, image);
    if (fault != nullptr && fault->silent) {
        reaction.silent = step;
        return;
    }
    // A fault's delay replaces the normal one and is not added to it: with an eraseDelay of 20 ms
    // and a fault delay of 500 ms, the answer comes after 500 ms. Garbage waits with the reply.
    reaction.replyDelay = fault != nullptr && fault->delay ? *fault->delay : delay;
    if (fault != nullptr) {
        for (std::uint8_t garbage : fault->garbageBefore) {
            reaction.replies.push_back({garbage, Role::Garbage});
        }
    }
    const std::uint8_t byte = fault != nullptr && fault->replyByte ? *fault->replyByte : rightByte;
    reaction.replies.push_back({byte, role});
}

// crc_ is left alone, so checksumWord() still gives the finished load's word until the next
// handshake.
void InstrumentProtocol::finishLoad(LoadEnd end, Reaction& reaction) {
    reaction.loadFinished = end;
    expect_ = Expect::Handshake;
    // The host opens the next load at 19200 baud.
    expectedBaud_ = protocol::kLoaderBaudRate;
}

// Changes no protocol state; the caller decides whether the instrument goes on waiting.
void InstrumentProtocol::unexpected(std::uint8_t byte, Reaction& reaction) const {
    reaction.role = Role::Unexpected;
    Finding finding;
    finding.kind = FindingKind::UnexpectedByte;
    finding.got = byte;
    finding.awaited = awaiting();
    reaction.findings.push_back(finding);
}

// The first matching fault in the list wins, so a later one for the same step and image has no
// effect. The pointer refers into settings_, which must not change while it is in use.
const ReplyFault* InstrumentProtocol::faultFor(ReplyStep step, int image) const {
    for (const ReplyFault& fault : settings_.replyFaults) {
        if (fault.step == step && (step != ReplyStep::EraseAcknowledge || fault.image == image)) {
            return &fault;
        }
    }
    return nullptr;
}


// On failure the images already read are dropped, so a caller never gets part of a set. An empty
// list also gives an empty result but leaves `error` untouched.
std::vector<Image> ReadFileSet(const std::vector<std::filesystem::path>& files,
                               std::string& error) {
    std::vector<Image> images;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const auto& path = files[index];
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot read image file " + path.string();
            return {};
        }
        Image image;
        image.name = path.filename().string();
        image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (index > 0) {
            // Three bytes leave two after the cut, just the erase head, so the erase
            // acknowledgement can be reached for every firmware image accepted here. The loader is
            // not checked and may be empty.
            if (image.bytes.size() < kEraseHeadAndLastByte) {
                error = "firmware image " + path.string() +
                        " is shorter than its erase head and last byte (3 bytes)";
                return {};
            }
            image.bytes.pop_back();  // the host never sends a firmware file's last byte
        }
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace vantrel::sim
