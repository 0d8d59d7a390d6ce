#pragma once

#include <string_view>

#include "link/serial_port.h"

namespace vantrel {

// Sends one image file, found as `directory\name` or else as `name` in the working directory
// (a place holding no regular file, such as a directory or a FIFO, counts as none). The file is
// read whole into memory first, and the load sends and hashes those bytes, whatever becomes of
// the file meanwhile. eraseMode 1: the first two bytes go out as the erase head and the rest
// follows the instrument's acknowledgement; dropLastByte 1: the file's last byte is not sent.
// Keeps the job's phase, current file, file size and bytes sent up to date. Returns a
// LoadResult code: 0 sent; 4 (FileMissing) no such file; 2 (TimedOut) no acknowledgement in
// time; -1 (Failed) a wrong acknowledgement, an image too short to send, or a file that is
// larger than a load's counts carry or could not be read (said on the load's error stream);
// 1 (Aborted) the device went away, or the load was asked to stop; 2 (TimedOut) also when the
// line took no byte of a block for 10 s.
int SendImage(LoadContext& load, std::string_view name, PortIndex port, std::string_view directory,
              int eraseMode, int dropLastByte);

}  // namespace vantrel
