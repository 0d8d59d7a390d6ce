#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "line_log.h"
#include "link/protocol.h"

// The instrument's side of the loader protocol, byte by byte, without the line: it is told
// each byte the host sent and the speed it came at, and says what to answer, when, and what
// it found wrong.
namespace vantrel::sim {

// One image of the file set as the host sends it.
struct Image {
    std::string name;                 // for people reading the line log
    std::vector<std::uint8_t> bytes;  // the loader: the whole file; a firmware image: all
                                      // but the file's last byte, which the host never sends
};

// A reply that goes wrong on purpose.
struct ReplyFault {
    ReplyStep step = ReplyStep::Handshake;
    int image = 1;  // EraseAcknowledge only: the image's index in the file set, 1 = first firmware
    bool silent = false;                             // send nothing
    std::optional<std::uint8_t> replyByte;           // send this in place of the right byte
    std::optional<std::chrono::milliseconds> delay;  // answer after this long (a slow erase)
    std::vector<std::uint8_t> garbageBefore;         // sent just before the reply
};

// A fault of the line, when the byte at `offset` of image `image` arrives (that byte is
// taken first).
struct LineFault {
    enum class Kind : std::uint8_t {
        Stall,   // take no byte for `duration` (kForever: never again): the host's writes block
        HangUp,  // close the instrument's end of the line: the host's writes fail with EIO
    };
    static constexpr std::chrono::milliseconds kForever = std::chrono::milliseconds::max();
    Kind kind = Kind::Stall;
    int image = 1;
    std::int32_t offset = 0;
    std::chrono::milliseconds duration{0};
};

struct ProtocolSettings {
    // nullopt: the instrument stays silent.
    std::optional<std::uint8_t> handshakeReply = protocol::kReplyHardwareRev03;
    std::vector<Image> images;  // loader first; empty: handshake only
    std::chrono::milliseconds eraseDelay{20};
    std::vector<ReplyFault> replyFaults;
    std::vector<LineFault> lineFaults;
    std::optional<std::uint16_t> checksumWord;  // answer this in place of the computed word
};

// What the instrument does about one received byte.
struct Reaction {
    // The byte's place, for its line log entry.
    Role role = Role::Unexpected;
    std::int32_t image = -1;
    std::int32_t offset = -1;
    std::int32_t size = 0;
    std::int32_t detail = 0;

    std::vector<Finding> findings;  // without time: the line stamps it

    struct Reply {
        std::uint8_t byte;
        Role role;
    };
    std::vector<Reply> replies;  // sent together, `replyDelay` after the byte
    std::chrono::milliseconds replyDelay{0};
    bool erasing = false;             // the replies are an erase acknowledgement
    std::optional<ReplyStep> silent;  // a reply left out on purpose
    std::optional<LineFault> lineFault;
    std::optional<LoadEnd> loadFinished;  // takes effect once the replies have gone out
};

// The checksum word: CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF, no
// reflection, no final XOR) over every image byte received since the handshake, in the
// order received. Any changed byte changes it; so does, all but certainly, a lost one. The
// host reads 0xFFFF as the instrument's failure report, so a computed 0xFFFF is answered as
// 0xFFFE: only a checksumWord override makes the instrument report a failure.
std::uint16_t Crc16Ccitt(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);
std::uint16_t ChecksumWordOf(std::span<const std::uint8_t> imageBytes);

class InstrumentProtocol {
public:
    explicit InstrumentProtocol(ProtocolSettings settings);

    Reaction receive(std::uint8_t byte, std::uint32_t baud);

    // The word the instrument would answer now.
    std::uint16_t checksumWord() const;
    // What the instrument waits for next, in words.
    std::string awaiting() const;

private:
    enum class Expect {
        Handshake,
        Image,
        AfterImage,  // the speed command, the next image's head, or the checksum request
        SpeedCode,
        ChecksumRequestSecond,
        ChecksumByteRequest,
        ClosingByte,
    };

    void onHandshake(std::uint8_t byte, Reaction& reaction);
    void onImageByte(std::uint8_t byte, Reaction& reaction);
    void onAfterImage(std::uint8_t byte, Reaction& reaction);
    void onSpeedCode(std::uint8_t byte, Reaction& reaction);
    void onChecksumByteRequest(Reaction& reaction);
    void startImage(int index);
    void answer(ReplyStep step, int image, std::uint8_t rightByte, Role role,
                std::chrono::milliseconds delay, Reaction& reaction);
    void finishLoad(LoadEnd end, Reaction& reaction);
    void unexpected(std::uint8_t byte, Reaction& reaction) const;
    const ReplyFault* faultFor(ReplyStep step, int image) const;

    ProtocolSettings settings_;
    Expect expect_ = Expect::Handshake;
    int image_ = 0;
    std::int32_t offset_ = 0;
    int checksumBytesAsked_ = 0;
    std::uint16_t crc_ = 0xFFFF;
    std::uint32_t expectedBaud_ = protocol::kLoaderBaudRate;
};

// Reads the file set: the loader whole, each firmware image without its last byte. Empty
// result and `error` set when a file cannot be read or a firmware file is too short for
// the erase head and its last byte (3 bytes).
std::vector<Image> ReadFileSet(const std::vector<std::filesystem::path>& files, std::string& error);

}  // namespace vantrel::sim
