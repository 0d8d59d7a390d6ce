#pragma once

#include <string>

namespace vantrel {

// Byte rates of 57600 and 19200 baud at ten bits a byte.
constexpr int kFastBytesPerSecond = 5760;
constexpr int kNormalBytesPerSecond = 1920;

// Whole seconds that the rest of a file of `fileSize` bytes takes at `bytesPerSecond`, once
// `bytesSent` of them are on the line (bytes beyond the size count as none left).
int RemainingSeconds(int bytesSent, int fileSize, int bytesPerSecond);

// "00:MM:SS": the seconds are raised to the next multiple of 5 above them; the hours field
// stays 00 and the minutes may exceed 59.
std::string RemainingTimeText(int seconds);

}  // namespace vantrel
