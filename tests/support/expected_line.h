#pragma once

#include <cstdint>
#include <vector>

#include "link/protocol.h"

namespace vantrel::test {

// The bytes a whole load puts on the line, from the files' bytes (the loader first): the
// handshake, the loader whole, the firmware images without their last byte (between the speed
// changes in the fast form), the checksum requests and the closing byte.
inline std::vector<std::uint8_t> ExpectedLine(const std::vector<std::vector<std::uint8_t>>& images,
                                              bool fast) {
    std::vector<std::uint8_t> line = {protocol::kHandshake};
    line.insert(line.end(), images.front().begin(), images.front().end());
    const bool speedChange = fast && images.size() > 1;
    if (speedChange) line.insert(line.end(), {protocol::kLinkSpeed, protocol::kSpeedCode57600});
    for (std::size_t i = 1; i < images.size(); ++i) {
        line.insert(line.end(), images[i].begin(), images[i].end() - 1);
    }
    if (speedChange) line.insert(line.end(), {protocol::kLinkSpeed, protocol::kSpeedCode19200});
    line.insert(line.end(), {protocol::kChecksumRequest, protocol::kChecksumRequestSecond,
                             protocol::kChecksumByteRequest, protocol::kChecksumByteRequest,
                             protocol::kClosingByte});
    return line;
}

}  // namespace vantrel::test
