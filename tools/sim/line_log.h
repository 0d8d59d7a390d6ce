#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// What the simulated instrument records: every byte on the line, the events of its faults,
// and what it found wrong with the host's bytes.
namespace vantrel::sim {

enum class Direction : std::uint8_t {
    Received,  // host to instrument
    Sent,      // instrument to host
    Event,  // no byte: something the instrument did (erase, stall, hang-up, silence, end of a load)
};

// The `detail` of a stall that never ends.
constexpr std::int32_t kStallForever = -1;

// The part a byte plays in the protocol, or the kind of an event.
enum class Role : std::uint8_t {
    // Received.
    Handshake,
    LoaderByte,  // a byte of image 0, the loader image
    EraseHead,   // one of the first two bytes of a firmware image
    ImageBody,   // the rest of a firmware image
    SpeedCommand,
    SpeedCode,
    ChecksumRequest,
    ChecksumRequestSecond,
    ChecksumByteRequest,  // `detail` 1 or 2
    ClosingByte,
    Unexpected,  // a byte that fits nowhere in the protocol; a finding says more
    // Sent.
    HandshakeReply,
    EraseAcknowledge,
    ChecksumHigh,
    ChecksumLow,
    Garbage,
    // Events.
    Erasing,       // `detail`: milliseconds until the acknowledgement
    Silent,        // a reply left out on purpose; `detail`: the ReplyStep
    Stall,         // `detail`: milliseconds the instrument stops taking bytes, or kStallForever
    HangUp,        // the instrument closed its end of the line
    LoadFinished,  // `detail`: the LoadEnd
};

// The points at which the instrument answers; faults name them.
enum class ReplyStep : std::uint8_t {
    Handshake,
    EraseAcknowledge,
    ChecksumHigh,
    ChecksumLow,
};

// How one load ended, from the instrument's side.
enum class LoadEnd : std::uint8_t {
    Closed,  // the closing byte arrived
    Fault,   // an injected fault (silence or a wrong reply) ended the host's load
    HangUp,  // the instrument hung up
};

// One entry of the line log. Kept small: a load of several MB records one entry a byte.
struct LineLogEntry {
    std::chrono::microseconds time{};  // since the instrument started
    Direction direction = Direction::Received;
    Role role = Role::Unexpected;
    std::uint8_t byte = 0;
    std::uint32_t baud = 0;    // the line speed the host had set on the pty at that moment
    std::int32_t image = -1;   // index in the file set (0 = loader), -1 outside an image
    std::int32_t offset = -1;  // byte offset in the image (bytes sent, not file offset)
    std::int32_t size = 0;     // the image's bytes to send
    std::int32_t detail = 0;   // see Role
};

enum class FindingKind : std::uint8_t {
    WrongByte,         // an image byte differs from the file
    WrongSpeed,        // a byte arrived at a line speed the protocol does not call for
    UnexpectedByte,    // a byte the protocol has no place for at that point
    UnknownSpeedCode,  // 0x08 followed by neither 0x39 nor 0x13
    WrongFrame,        // a byte sent with a frame other than 8N1, or with hardware flow control
};

// Something the host did wrong. Consecutive findings of one kind at consecutive offsets of
// one image are one finding with a count, so a load at the wrong speed stays readable.
struct Finding {
    FindingKind kind = FindingKind::UnexpectedByte;
    std::chrono::microseconds time{};
    std::int32_t image = -1;
    std::int32_t offset = -1;
    std::optional<std::uint8_t> expected;  // the byte the file or the protocol calls for
    std::uint8_t got = 0;
    std::uint32_t baud = 0;
    std::uint32_t expectedBaud = 0;
    std::string awaited;  // for UnexpectedByte: what the instrument was waiting for
    std::int64_t count = 1;
};

// "loader 17/2500", "erase head image 1 0/9999", "checksum hi", "stall 500 ms" ...
std::string Describe(const LineLogEntry& entry);
std::string Describe(const Finding& finding);

// One line of the line log as a file: seconds, direction, hex byte, baud, description.
std::string FormatLine(const LineLogEntry& entry);

const char* ToString(LoadEnd end);
const char* ToString(ReplyStep step);

}  // namespace vantrel::sim
