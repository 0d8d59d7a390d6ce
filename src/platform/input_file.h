#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <vector>

namespace vantrel::platform {

// A file read whole into memory through one open: what it held then, whatever happens to it
// afterwards.
struct TakenFile {
    enum class Status {
        Taken,     // `bytes` holds the file
        Missing,   // no such entry, or it does not open
        NotAFile,  // the entry is no regular file (a directory, a FIFO or pipe, a device)
        Refused,   // a regular file larger than allowed, or one that could not be read
    };
    Status status = Status::Missing;
    std::filesystem::path path;  // the entry on disk, as FindFile found it
    std::vector<std::uint8_t> bytes;
};

// Opens the file that a path names (found as FindFile finds it) once and reads it whole, unless
// it holds more than `maxBytes`. The open never waits: a FIFO without a writer is refused, not
// waited on. NotAFile and Refused say why in one line on `err`.
TakenFile TakeFile(std::string_view path, std::uint64_t maxBytes, std::ostream& err);

}  // namespace vantrel::platform
