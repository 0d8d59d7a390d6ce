#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform {

// A file written whole or not at all: the text goes into a new file beside it, which takes the
// file's place only once it is complete, so that a program ended half way (a second Ctrl-C)
// leaves the file as it was. The new file is made with the object, so that a place that cannot
// be written is known before any work is done; it goes with the object unless it took the
// file's place.
class ReplacedFile {
public:
    explicit ReplacedFile(std::filesystem::path file);
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // Why the new file could not be made; empty when it was.
    const std::string& failure() const { return failure_; }
    // Writes `text` into the new file and puts it in the file's place. The reason on failure
    // (the file is then as it was), else nothing.
    std::optional<std::string> replace(std::string_view text);

private:
    std::filesystem::path file_;
    std::filesystem::path newFile_;
    // A descriptor; on Windows a handle, as the 32-bit value that HandleToLong gives.
    int descriptor_ = -1;
    std::string failure_;
};

}  // namespace vantrel::platform
