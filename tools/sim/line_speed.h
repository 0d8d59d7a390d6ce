#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace vantrel::sim {

// The baud number of a termios speed code (B19200 -> 19200); 0 for B0 and codes it does not
// know.
std::uint32_t BaudOf(speed_t speed);

// The termios speed code of a baud number, when termios has one.
std::optional<speed_t> SpeedOf(std::uint32_t baud);

// The line speed the host has set on a tty, read through any descriptor of it: on Linux a
// pty master reports its slave's settings. 0 when it cannot be read.
std::uint32_t LineBaud(int fd);

// Whether the host's frame is the instrument's: 8 data bits, no parity, one stop bit, no
// hardware flow control (the instrument does not drive CTS). True when it cannot be read.
bool LineFramed(int fd);

}  // namespace vantrel::sim
