#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Who else holds a serial device, as the conventions of this system tell it: a UUCP lock file
// LCK..<name> holding the pid of a live process, or a process that has the device open.
namespace vantrel::platform {

struct PortHolder {
    int pid = 0;
    std::string name;                // the process's name, where visible
    std::filesystem::path lockFile;  // the lock file that names it, if any
};

// The lock file name of a device: LCK.. and its name below /dev, '/' turned into '_'
// ("LCK..ttyUSB0", "LCK..pts_3").
std::string LockFileName(const std::filesystem::path& device);

// The live process, other than this one, that a lock file of the device names in one of the
// directories. A lock of a process that has ended is stale and ignored.
std::optional<PortHolder> LockFileHolder(const std::vector<std::filesystem::path>& lockDirectories,
                                         const std::filesystem::path& device);

// A process other than this one with a descriptor open on the device, as far as `procRoot`
// (normally /proc) lets us see: our own user's processes, or all of them for root.
std::optional<PortHolder> OpenHolder(const std::filesystem::path& procRoot,
                                     const std::filesystem::path& device);

// This process's lock file of a device, for as long as the object lives. It is made in the
// first directory that lets us; a stale one of a process that has ended is replaced.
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
};

}  // namespace vantrel::platform
