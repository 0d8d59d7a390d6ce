#pragma once

#include <cstdint>

// Every byte value, rate and time limit of the instrument's loader protocol.
namespace vantrel::protocol {

// Host commands.
constexpr std::uint8_t kHandshake = 0x00;
constexpr std::uint8_t kLinkSpeed = 0x08;        // followed by a speed code
constexpr std::uint8_t kChecksumRequest = 0x09;  // followed by kChecksumRequestSecond
constexpr std::uint8_t kChecksumRequestSecond = 0x07;
constexpr std::uint8_t kChecksumByteRequest = 0x01;
constexpr std::uint8_t kClosingByte = 0x01;

// Speed codes, the second byte of the link-speed command.
constexpr std::uint8_t kSpeedCode57600 = 0x39;
constexpr std::uint8_t kSpeedCode19200 = 0x13;

// Instrument replies.
constexpr std::uint8_t kReplyMaintenance = 0xB5;
constexpr std::uint8_t kReplyMaintenanceAlternate = 0xD5;
constexpr std::uint8_t kReplyHardwareRev02 = 0xD7;
constexpr std::uint8_t kReplyHardwareRev03 = 0xD9;
constexpr std::uint8_t kEraseAcknowledge = 0xC6;

// Line rates.
constexpr std::uint32_t kLoaderBaudRate = 19200;
constexpr std::uint32_t kFastBaudRate = 57600;

// Answer limits in whole calendar seconds: an answer is late once the clock reads more than
// the limit past the start of the wait.
constexpr int kHandshakeLimitSeconds = 10;
constexpr int kEraseLimitSeconds = 60;
constexpr int kLargeEraseLimitSeconds = 400;
constexpr int kChecksumByteLimitSeconds = 60;
// A write that moves no byte for this long ends the load: the line has stopped taking bytes
// without hanging up. The handshake's own limit; at 19200 baud the line takes a whole block
// in half a second.
constexpr int kWriteProgressLimitSeconds = 10;
// Images with more bytes to send than this get the long erase limit.
constexpr std::int32_t kLargeImageBytes = 3'145'728;

// The pause around a speed change and before the closing byte.
constexpr int kSettleSeconds = 2;

// Image bytes go out in blocks of at most this many.
constexpr int kBlockBytes = 1000;

}  // namespace vantrel::protocol
