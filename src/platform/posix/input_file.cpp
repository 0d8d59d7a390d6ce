#include "platform/input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "platform/file_finder.h"

namespace vantrel::platform {
namespace {

struct Descriptor {
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

std::string_view KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "something else";
}

// One write, so that the line does not mix with other output.
TakenFile Report(std::ostream& err, TakenFile::Status status, const std::filesystem::path& path,
                 const std::string& why) {
    err << (std::string(program_invocation_short_name) + ": " + path.string() + " " + why + "\n")
        << std::flush;
    return {status, path, {}};
}

}  // namespace

TakenFile TakeFile(std::string_view path, std::uint64_t maxBytes, std::ostream& err) {
    auto found = FindFile(path);
    if (!found) return {};
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever if none comes.
    Descriptor file(::open(found->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) return {TakenFile::Status::Missing, *found, {}};
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return {TakenFile::Status::Missing, *found, {}};
    if (!S_ISREG(info.st_mode)) {
        return Report(err, TakenFile::Status::NotAFile, *found,
                      "is " + std::string(KindOf(info.st_mode)) + ", not a regular file");
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > maxBytes) {
        return Report(err, TakenFile::Status::Refused, *found,
                      "is " + std::to_string(size) + " bytes long, more than the " +
                          std::to_string(maxBytes) + " bytes allowed");
    }
    // Only the open must not wait; some file systems would answer the reads of a non-blocking
    // descriptor with EAGAIN.
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);

    // The file as long as it was when it was opened; what is written to it from then on is not
    // taken, and a file cut short meanwhile is taken as far as it goes.
    std::vector<std::uint8_t> bytes(size);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return Report(err, TakenFile::Status::Refused, *found,
                          std::string("cannot be read: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return {TakenFile::Status::Taken, *found, std::move(bytes)};
}

}  // namespace vantrel::platform
