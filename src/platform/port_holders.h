#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Who else holds a serial device, as the conventions of this system tell it: a UUCP lock file
// LCK..<name> holding the pid of a live process, or a process that has the device open.
namespace vantrel::platform {

struct PortHolder {
    int pid = 0;                     // 0: a lock file that its writer has not finished yet
    std::string name;                // the process's name, where visible
    std::filesystem::path lockFile;  // the lock file that names it, if any
};

// The lock file name of a device: LCK.. and its name below /dev, '/' turned into '_'
// ("LCK..ttyUSB0", "LCK..pts_3").
std::string LockFileName(const std::filesystem::path& device);

// The live process, other than this one, that a lock file of the device names in one of the
// directories. A lock of a process that has ended is stale and ignored, and so is anything at
// a lock file's name that is not a regular file. A lock file created a moment ago that does not
// hold a whole line yet is being written: it holds the device (pid 0).
std::optional<PortHolder> LockFileHolder(const std::vector<std::filesystem::path>& lockDirectories,
                                         const std::filesystem::path& device);

// A process other than this one with a descriptor open on the device, as far as `procRoot`
// (normally /proc) lets us see: our own user's processes, or all of them for root.
std::optional<PortHolder> OpenHolder(const std::filesystem::path& procRoot,
                                     const std::filesystem::path& device);

// An exclusive lock of a directory among the copies of this program (flock), while the object
// lives; none when the directory cannot be opened, or another copy holds it for longer than a
// moment (then the caller goes on without it).
class DirectoryLock {
public:
    explicit DirectoryLock(const std::filesystem::path& directory);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool opened() const { return fd_ >= 0; }

private:
    int fd_;
};

// This process's lock file of a device, for as long as the object lives. It is made in the
// first directory that lets us, whole: written under another name, then linked into place. A
// stale one of a process that has ended is replaced, under an exclusive lock of the directory
// among the copies of this program, so that two of them never both take it over.
class UucpLock {
public:
    UucpLock() = default;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;
    ~UucpLock() { release(); }

    // False when a live process holds the device by its lock file (then `holder` names it).
    // Directories that do not exist or are not writable are passed over.
    bool acquire(const std::vector<std::filesystem::path>& lockDirectories,
                 const std::filesystem::path& device, std::optional<PortHolder>& holder);
    void release();

private:
    std::filesystem::path path_;
    int registered_ = -1;
};

// Removes the lock files this process holds now. Safe in a signal handler: for a process that
// ends at once on a signal, which leaves no lock file of its own behind.
void RemoveOurLockFiles();

}  // namespace vantrel::platform
