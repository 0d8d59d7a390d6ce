/*
 * Turns line log entries and findings into text for people to read. FormatLine sets time,
 * direction, byte and speed in columns and appends the entry's description, whose wording is
 * chosen by its role. Findings have a Describe of their own that FormatLine does not use. Nothing
 * is kept between calls, so the text depends only on the entry or finding passed in.
 */
#include "line_log.h"

#include <cstdio>

#include "link/protocol.h"

namespace vantrel::sim {
namespace {

// Text beyond 159 characters is cut off, still terminated. The values pass through C variadic
// arguments, so strings must be given as c_str() and each value must match its format specifier.
std::string Format(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string Hex(std::uint8_t byte) { return Format("0x%02X", byte); }

}  // namespace

// The switch has no default, so a compiler can warn when a new enumerator is left out. The "?"
// catches a number that names no enumerator, which is possible because Describe casts `detail` to
// this type.
const char* ToString(LoadEnd end) {
    switch (end) {
        case LoadEnd::Closed:
            return "closing byte";
        case LoadEnd::Fault:
            return "fault";
        case LoadEnd::HangUp:
            return "hang-up";
    }
    return "?";
}

const char* ToString(ReplyStep step) {
    switch (step) {
        case ReplyStep::Handshake:
            return "handshake";
        case ReplyStep::EraseAcknowledge:
            return "erase ack";
        case ReplyStep::ChecksumHigh:
            return "checksum hi";
        case ReplyStep::ChecksumLow:
            return "checksum lo";
    }
    return "?";
}

// What `detail` means depends on the role: the request's number for a checksum byte request,
// milliseconds for an erase or a stall, a ReplyStep for a silence and a LoadEnd for a finished
// load. Whoever fills in an entry must keep to this, since the casts below check nothing.
std::string Describe(const LineLogEntry& entry) {
    const int image = entry.image;
    switch (entry.role) {
        case Role::Handshake:
            return "handshake";
        case Role::LoaderByte:
            // The offset is printed as it stands, counted from 0, so the last byte of a 2,500-byte
            // loader reads "loader 2499/2500".
            return Format("loader %d/%d", entry.offset, entry.size);
        case Role::EraseHead:
            return Format("erase head image %d %d/%d", image, entry.offset, entry.size);
        case Role::ImageBody:
            return Format("image %d %d/%d", image, entry.offset, entry.size);
        case Role::SpeedCommand:
            return "speed command";
        case Role::SpeedCode:
            return entry.byte == protocol::kSpeedCode57600   ? "speed code 57600"
                   : entry.byte == protocol::kSpeedCode19200 ? "speed code 19200"
                                                             : "speed code (unknown)";
        case Role::ChecksumRequest:
            return "checksum request";
        case Role::ChecksumRequestSecond:
            return "checksum request, second byte";
        case Role::ChecksumByteRequest:
            return Format("checksum byte request %d", entry.detail);
        case Role::ClosingByte:
            return "closing byte";
        case Role::Unexpected:
            return "unexpected";
        case Role::HandshakeReply:
            return "handshake reply";
        case Role::EraseAcknowledge:
            return Format("erase ack image %d", image);
        case Role::ChecksumHigh:
            return "checksum hi";
        case Role::ChecksumLow:
            return "checksum lo";
        case Role::Garbage:
            return "garbage";
        case Role::Erasing:
            return Format("erasing image %d, ack in %d ms", image, entry.detail);
        case Role::Silent: {
            auto step = static_cast<ReplyStep>(entry.detail);
            // Only the erase acknowledgement belongs to one image; the other steps are named
            // without one.
            if (step == ReplyStep::EraseAcknowledge) {
                return Format("silent: no erase ack for image %d", image);
            }
            return std::string("silent: no ") + ToString(step);
        }
        case Role::Stall:
            // kStallForever is a marker and not a duration, so it is tested before `detail` is
            // printed as milliseconds.
            if (entry.detail == kStallForever) {
                return Format("stall for ever at image %d offset %d", image, entry.offset);
            }
            return Format("stall %d ms at image %d offset %d", entry.detail, image, entry.offset);
        case Role::HangUp:
            return Format("hang-up at image %d offset %d", image, entry.offset);
        case Role::LoadFinished:
            return std::string("load finished: ") + ToString(static_cast<LoadEnd>(entry.detail));
    }
    return "?";
}

std::string Describe(const Finding& finding) {
    std::string text;
    switch (finding.kind) {
        case FindingKind::WrongByte:
            // An absent expected byte would be shown as 0x00; InstrumentProtocol fills it in for
            // this kind.
            text = Format("image %d offset %d: expected %s, got %s", finding.image, finding.offset,
                          Hex(finding.expected.value_or(0)).c_str(), Hex(finding.got).c_str());
            break;
        case FindingKind::WrongSpeed:
            text = Format("byte %s at %u baud, expected %u", Hex(finding.got).c_str(), finding.baud,
                          finding.expectedBaud);
            // A negative image marks a byte outside the images, such as a handshake, which has no
            // place to name.
            if (finding.image >= 0) {
                text += Format(" (image %d offset %d)", finding.image, finding.offset);
            }
            break;
        case FindingKind::UnexpectedByte:
            // Joined with + and not through Format, so a long `awaited` text is not cut.
            text = "unexpected byte " + Hex(finding.got) + " while awaiting " + finding.awaited;
            break;
        case FindingKind::UnknownSpeedCode:
            text = "unknown speed code " + Hex(finding.got) + "; line speed left as it was";
            break;
        case FindingKind::WrongFrame:
            text = "byte " + Hex(finding.got) +
                   " sent with a frame other than 8N1 or with hardware flow control";
            if (finding.image >= 0)
                text += Format(" (image %d offset %d)", finding.image, finding.offset);
            break;
    }
    // The cast makes the argument fit %lld whatever integer type the count has.
    if (finding.count > 1)
        text += Format(" (%lld in a row)", static_cast<long long>(finding.count));
    return text;
}

std::string FormatLine(const LineLogEntry& entry) {
    // The count is taken as microseconds: 1,500,000 prints as 1.500000, padded to 12 characters.
    const double seconds = static_cast<double>(entry.time.count()) / 1e6;
    const char* direction = entry.direction == Direction::Received ? "recv"
                            : entry.direction == Direction::Sent   ? "sent"
                                                                   : "event";
    // An event carries no byte; the two dashes are as wide as two hex digits and keep the columns
    // in line.
    std::string byte = entry.direction == Direction::Event ? "--" : Format("%02X", entry.byte);
    // The description is appended outside Format, so the columns take nothing from its 159
    // characters.
    return Format("%12.6f %-5s %s %6u ", seconds, direction, byte.c_str(), entry.baud) +
           Describe(entry);
}

}  // namespace vantrel::sim
