#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

namespace vantrel::test {

// A pseudo-terminal linked as `comN` in a fresh port directory that VANTREL_PORT_DIR names,
// so that COM port N of the program is its slave side. The test holds the master side.
class PtyPort {
public:
    explicit PtyPort(int comNumber = 1) {
        // Open to every user, as the machine's device directory is: a test may open the port
        // as another user.
        std::filesystem::permissions(directory_.path(), std::filesystem::perms::owner_all |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::group_exec |
                                                            std::filesystem::perms::others_read |
                                                            std::filesystem::perms::others_exec);
        ::setenv("VANTREL_PORT_DIR", directory().c_str(), 1);
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master_);
        ::unlockpt(master_);
        slavePath_ = ::ptsname(master_);
        // Held open so that the master never reads a hang-up while the program has the
        // port closed.
        slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        std::filesystem::create_symlink(slavePath_,
                                        directory() / ("com" + std::to_string(comNumber)));
    }
    ~PtyPort() {
        ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    const std::filesystem::path& directory() const { return directory_.path(); }
    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }
    // A descriptor of the slave side, for changing its settings as a driver would.
    int slave() const { return slave_; }

    // The line settings the program has set, as the master side sees them.
    termios settings() const {
        termios current{};
        ::tcgetattr(master_, &current);
        return current;
    }

    // Reads what arrived on the master side within the time-out.
    std::vector<std::uint8_t> readAvailable(int timeoutMs = 200);

    // The other end hangs up.
    void hangUp() {
        ::close(master_);
        master_ = -1;
    }

private:
    TemporaryDirectory directory_{"vantrel-ports"};
    std::string slavePath_;
    int master_ = -1;
    int slave_ = -1;
};

}  // namespace vantrel::test
