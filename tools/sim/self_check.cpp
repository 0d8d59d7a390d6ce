/*
 * Runs a real instrument and a host end against each other over a pty, once for each handshake
 * reply in the table. Each case opens the link, sends the handshake, compares the answer, then
 * looks at the line log and the findings, and last stops the instrument to see that its link goes
 * too. The first problem ends a case with its text, but the remaining cases still run.
 */
#include "self_check.h"

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "host_line.h"
#include "link/protocol.h"
#include "simulated_instrument.h"

namespace vantrel::sim {
namespace {

struct Case {
    std::uint8_t reply;
    const char* state;
};

constexpr std::array<Case, 4> kCases{{
    {protocol::kReplyMaintenance, "Maintenance"},
    {protocol::kReplyMaintenanceAlternate, "Maintenance"},
    {protocol::kReplyHardwareRev02, "HardwareRev02"},
    {protocol::kReplyHardwareRev03, "HardwareRev03"},
}};

constexpr auto kAnswerWait = std::chrono::milliseconds(2000);

std::string Hex(unsigned byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// Empty when the case passes, else what went wrong.
std::string CheckCase(const std::filesystem::path& portDirectory, const Case& check) {
    InstrumentConfig config;
    config.portDirectory = portDirectory;
    config.handshakeReply = check.reply;
    SimulatedInstrument instrument(config);
    if (!instrument.start()) return instrument.error();

    // Declared after the instrument, so on an early return the host's end closes before the
    // instrument stops.
    HostLine host;
    if (!host.open(instrument.linkPath(), protocol::kLoaderBaudRate)) {
        return "cannot open " + instrument.linkPath().string();
    }
    if (host.writeByte(protocol::kHandshake).count != 1) return "the handshake was not taken";
    const auto answer = host.readByte(kAnswerWait);
    if (!answer) return "no answer";
    if (*answer != check.reply) return "answered " + Hex(*answer);

    // No wait is needed: the instrument publishes its log before it writes a reply, so a host
    // holding the answer finds the handshake already recorded.
    const auto lineLog = instrument.lineLog();
    if (lineLog.empty() || lineLog.front().direction != Direction::Received ||
        lineLog.front().byte != protocol::kHandshake ||
        lineLog.front().baud != protocol::kLoaderBaudRate) {
        return "the transcript does not show the handshake at 19200 baud";
    }
    if (!instrument.findings().empty()) return Describe(instrument.findings().front());

    host.close();
    const auto link = instrument.linkPath();
    instrument.stop();
    std::error_code ec;
    // symlink_status looks at the link itself. Following it would report a leftover link as
    // absent, because the pty it points to is gone by now.
    if (std::filesystem::exists(std::filesystem::symlink_status(link, ec))) {
        return "the link " + link.string() + " outlived the instrument";
    }
    return {};
}

}  // namespace

int RunSelfCheck(std::ostream& out) {
    // mkdtemp replaces the X's in place, so the string must be writable and becomes the port
    // directory only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-sim-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        out << "self-check: cannot create a temporary directory\n";
        return 1;
    }
    const std::filesystem::path portDirectory = pattern;
    int failures = 0;
    for (const Case& check : kCases) {
        const std::string problem = CheckCase(portDirectory, check);
        out << "self-check: handshake answered " << Hex(check.reply) << " (" << check.state
            << "): " << (problem.empty() ? "ok" : "FAILED, " + problem) << '\n';
        if (!problem.empty()) ++failures;
    }
    std::error_code ec;
    std::filesystem::remove_all(portDirectory, ec);
    out << "self-check: " << (failures == 0 ? "passed" : "FAILED") << '\n';
    return failures == 0 ? 0 : 1;
}

}  // namespace vantrel::sim
