#include "platform/replaced_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_error.h"

namespace vantrel::platform {
namespace fs = std::filesystem;

namespace {

// Names tried for the new file before giving up: one left by an earlier process of the same
// number (it ended without putting it in place) is taken as busy, not removed.
constexpr int kNamesTried = 100;

}  // namespace

ReplacedFile::ReplacedFile(fs::path file) : file_(std::move(file)) {
    // A directory cannot be replaced by a file: known now rather than once the work is done.
    std::error_code unknown;
    if (fs::is_directory(file_, unknown)) {
        failure_ = FileError(file_, EISDIR);
        return;
    }
    const std::string stem = "." + file_.filename().string() + "." + std::to_string(::getpid());
    int error = 0;
    for (int attempt = 0; attempt < kNamesTried; ++attempt) {
        newFile_ = file_.parent_path() /
                   (stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".new");
        // The mode of a file made the usual way: what the umask leaves of 0666.
        descriptor_ =
            ::open(newFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor_ >= 0) return;
        error = errno;
        if (error != EEXIST) break;
    }
    failure_ = FileError(newFile_, error);
    newFile_.clear();
}

ReplacedFile::~ReplacedFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!newFile_.empty()) ::unlink(newFile_.c_str());
}

std::optional<std::string> ReplacedFile::replace(std::string_view text) {
    if (descriptor_ < 0) return failure_.empty() ? FileError(newFile_, EBADF) : failure_;
    int error = 0;
    while (!text.empty() && error == 0) {
        const ssize_t written = ::write(descriptor_, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno != EINTR) {
            error = errno;
        }
    }
    // On the disk before it takes the file's place: a crash then leaves the old file or the new
    // one, never an empty one.
    if (error == 0 && ::fsync(descriptor_) != 0) error = errno;
    if (::close(std::exchange(descriptor_, -1)) != 0 && error == 0) error = errno;
    if (error != 0) return FileError(newFile_, error);
    if (::rename(newFile_.c_str(), file_.c_str()) != 0) return FileError(file_, errno);
    newFile_.clear();
    return std::nullopt;
}

}  // namespace vantrel::platform
