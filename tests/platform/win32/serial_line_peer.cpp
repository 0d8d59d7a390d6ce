// The Linux end of the Windows serial tests: a pseudo-terminal whose slave Wine opens as a COM
// port. Every byte that arrives is sent back unchanged, after the line settings that the
// Windows side set on the slave are written to a file ("57600 8N1 no-flow", else what differs),
// so that the test sees what reached the other side.
//
// Usage: serial_line_peer LINK SETTINGS_FILE
//   LINK           made a symbolic link to the slave (a Wine prefix's dosdevices/comN)
//   SETTINGS_FILE  rewritten whole before each echo
// Prints the slave's name and runs until SIGTERM or SIGINT.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

volatile sig_atomic_t stopped = 0;

void Stop(int) { stopped = 1; }

unsigned Baud(speed_t speed) {
    switch (speed) {
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        default:
            return 0;
    }
}

std::string Settings(int slave) {
    termios line{};
    if (::tcgetattr(slave, &line) != 0) return "unknown";
    const unsigned bits = (line.c_cflag & CSIZE) == CS8   ? 8
                          : (line.c_cflag & CSIZE) == CS7 ? 7
                          : (line.c_cflag & CSIZE) == CS6 ? 6
                                                          : 5;
    const char parity = (line.c_cflag & PARENB) == 0 ? 'N' : (line.c_cflag & PARODD) ? 'O' : 'E';
    const unsigned stops = (line.c_cflag & CSTOPB) ? 2 : 1;
    const bool flow = (line.c_cflag & CRTSCTS) || (line.c_iflag & (IXON | IXOFF));
    return std::to_string(Baud(::cfgetospeed(&line))) + " " + std::to_string(bits) + parity +
           std::to_string(stops) + (flow ? " flow" : " no-flow");
}

void WriteWhole(const std::filesystem::path& file, const std::string& text) {
    const auto partial = file.string() + ".new";
    std::ofstream(partial, std::ios::trunc) << text << "\n";
    std::filesystem::rename(partial, file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: serial_line_peer LINK SETTINGS_FILE\n";
        return 2;
    }
    const std::filesystem::path link = argv[1];
    const std::filesystem::path settingsFile = argv[2];
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("serial_line_peer: pseudo-terminal");
        return 1;
    }
    const std::string slaveName = ::ptsname(master);
    // Held open for the whole run: Wine's closes do not hang the line up, and the settings stay
    // readable. Raw before Wine opens it, so no byte is changed on the way.
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || ::tcgetattr(slave, &raw) != 0) {
        std::perror("serial_line_peer: slave");
        return 1;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(slaveName, link);
    WriteWhole(settingsFile, "none");
    std::cout << slaveName << std::endl;

    struct sigaction action {};
    action.sa_handler = Stop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    unsigned char buffer[4096];
    while (!stopped) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0) continue;
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) continue;
        WriteWhole(settingsFile, Settings(slave));
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t written = ::write(master, buffer + sent, static_cast<size_t>(got - sent));
            if (written < 0 && errno != EINTR) break;
            if (written > 0) sent += written;
        }
    }
    std::filesystem::remove(link, ignored);
    return 0;
}
