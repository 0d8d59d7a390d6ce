/*
 * Gathers the master side's bytes until none come for a whole time-out, or the poll or read fails.
 */
#include "support/pty_port.h"

#include <poll.h>

namespace vantrel::test {

std::vector<std::uint8_t> PtyPort::readAvailable(int timeoutMs) {
    std::vector<std::uint8_t> bytes;
    for (;;) {
        pollfd ready{master_, POLLIN, 0};
        // The wait starts afresh after each chunk, so steady traffic can keep the call going past
        // `timeoutMs`.
        if (::poll(&ready, 1, timeoutMs) <= 0 || (ready.revents & POLLIN) == 0) return bytes;
        std::uint8_t chunk[4096];
        ssize_t got = ::read(master_, chunk, sizeof chunk);
        if (got <= 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

}  // namespace vantrel::test
