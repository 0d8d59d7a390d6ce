/*
 * Translates between termios speed codes and baud numbers through one table searched in either
 * direction, and reads a tty's speed and frame from its termios settings. The two readers ask the
 * driver again on each call and cache nothing, so a change the host makes shows in the next call.
 */
#include "line_speed.h"

#include <array>
#include <utility>

namespace vantrel::sim {
namespace {

constexpr std::array<std::pair<speed_t, std::uint32_t>, 18> kSpeeds{{
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
    {B460800, 460800},
}};

}  // namespace

std::uint32_t BaudOf(speed_t speed) {
    for (const auto& [code, baud] : kSpeeds) {
        if (code == speed) return baud;
    }
    return 0;
}

std::optional<speed_t> SpeedOf(std::uint32_t baud) {
    for (const auto& [code, number] : kSpeeds) {
        if (number == baud) return code;
    }
    return std::nullopt;
}

std::uint32_t LineBaud(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return 0;
    return BaudOf(::cfgetospeed(&settings));
}

bool LineFramed(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return true;
    // CSIZE masks a field of several bits, so it is compared whole with CS8; the other three are
    // single flags that must all be clear.
    return (settings.c_cflag & CSIZE) == CS8 && (settings.c_cflag & (PARENB | CSTOPB | CRTSCTS)) == 0;
}

}  // namespace vantrel::sim
