/*
 * Answers the command lines that only ask for information and turns each answer into an exit
 * status, 0 on success and 255 on failure. RunInformationOption compares the first argument with
 * the known options, prints the usage text itself and leaves the rest to one helper each; an empty
 * result tells the caller to go on to the normal start. The helpers share no state: each gathers
 * its facts anew and writes to the streams it is given.
 */
#include "app/information_options.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_ports.h"
#include "platform/state_files.h"
#include "platform/version_file.h"
#include "record/load_history.h"
#include "res/version_block.h"

namespace vantrel::app {
namespace {

constexpr std::string_view kProductNamePath = "\\StringFileInfo\\040904b0\\ProductName";
constexpr std::string_view kProductVersionPath = "\\StringFileInfo\\040904b0\\ProductVersion";
// Used when --history comes without a number. Both platform variants of kUsage state this default,
// so change them together.
constexpr std::size_t kHistoryDefaultCount = 20;

// The version as the About box reads it: from the version block of the file that runs.
int PrintVersion(std::ostream& out, std::ostream& err) {
    std::string path;
    if (!platform::GetModuleFileName(path)) {
        err << "vantrel-bootloader: GetModuleFileName Error\n";
        return 255;
    }
    // The size has to be asked first, because the block is allocated to it. A size of 0 gives an
    // empty block, which the next test takes as failure.
    std::vector<std::uint8_t> block(platform::GetFileVersionInfoSize(path));
    // An empty block stops the test before the second call, so the message below can tell from
    // block.empty() which of the two steps failed.
    if (block.empty() || !platform::GetFileVersionInfo(path, block)) {
        err << "vantrel-bootloader: " << (block.empty() ? "GetFileVersionInfoSize Error" : "GetFileVersionInfo Error")
            << "\n";
        return 255;
    }
    auto name = res::QueryVersionText(block, kProductNamePath);
    auto version = res::QueryVersionText(block, kProductVersionPath);
    // A missing string is no failure: the name falls back to the program's own, the version stays
    // blank, and the status is still 0.
    out << (name ? *name : "vantrel-bootloader") << " " << (version ? *version : "") << "\n";
    return 0;
}

// What the system says of a device, the empty facts left out.
std::string Facts(const platform::ComPort& port) {
    std::vector<std::string> facts;
    // Once the system has given an info record, the description is not consulted, even if every
    // field of the record is empty and the result is blank.
    if (port.info) {
        const auto& info = *port.info;
        if (!info.driver.empty()) facts.push_back("driver " + info.driver);
        if (!info.usbId.empty()) facts.push_back("USB " + info.usbId);
        if (!info.manufacturer.empty()) facts.push_back(info.manufacturer);
        if (!info.product.empty()) facts.push_back(info.product);
        if (!info.serialNumber.empty()) facts.push_back("serial " + info.serialNumber);
    } else if (auto description = port.description(); !description.empty()) {
        facts.push_back(description);
    }
    std::string text;
    // The separator is chosen before the fact is appended, so none leads or trails: the facts "A"
    // and "B" give "A, B".
    for (const auto& fact : facts) text += (text.empty() ? "" : ", ") + fact;
    return text;
}

// --history [N]: N a whole number of loads, 1 or more.
int PrintHistory(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    std::size_t count = kHistoryDefaultCount;
    if (argc > 2) {
        const std::string_view text = argv[2];
        std::size_t value = 0;
        // Nine digits at most keep the value at or below 999999999, which fits even a 32-bit
        // size_t.
        bool valid = !text.empty() && text.size() <= 9;
        for (char c : text) {
            valid = valid && c >= '0' && c <= '9';
            // For "50" the value goes 0, 5, 50. The loop runs on after a bad character, but valid
            // stays false from then on and the value is discarded; the arithmetic is unsigned, so
            // wrapping is defined.
            value = value * 10 + static_cast<std::size_t>(c - '0');
        }
        // Rejects signs, blanks, zero and a further argument after N. Leading zeros pass: "007"
        // means 7.
        if (!valid || value == 0 || argc > 3) {
            err << "vantrel-bootloader: --history takes one number of loads, such as --history "
                   "50\n";
            return 255;
        }
        count = value;
    }
    auto state = platform::StateDirectory();
    if (!state) {
        err << "vantrel-bootloader: no home directory; set XDG_STATE_HOME\n";
        return 255;
    }
    // The result is set on failure, not on success, and then carries the reason.
    if (auto failure = record::PrintHistory(out, *state, count)) {
        err << "vantrel-bootloader: cannot read the load records: " << *failure << "\n";
        return 255;
    }
    return 0;
}

// Lists the numbered ports that are present, then the devices that got no number. Finding nothing
// is an answer too, so the status is 0 in either case.
int PrintPorts(std::ostream& out) {
    const auto table = platform::NumberPorts(platform::PortDirectory(), platform::SystemSerialDevices());
    bool any = false;
    for (const auto& port : table.ports) {
        if (!port.present()) continue;
        any = true;
        out << "COM" << port.number << "  " << port.device.string();
        if (auto facts = Facts(port); !facts.empty()) out << "  " << facts;
        // The path is added only where it differs from the device, so a port reached directly is
        // not shown twice.
        if (port.path != port.device) out << "  (" << port.path.string() << ")";
        out << "\n";
    }
    if (!any) out << "No serial port found.\n";
    for (const auto& info : table.unnumbered) {
        // Wraps the device as a port so that Facts can describe it too. The number 0 is only a
        // filler and is not printed; since info is set, Facts uses that record.
        platform::ComPort unnumbered{0, info.device, info.device, info};
        out << "No number: " << info.device.string() << "  " << Facts(unnumbered) << "\n";
    }
    return 0;
}

}  // namespace

// Adjacent literals join into one string, which lets the conditionals swap lines in the middle of
// it. The last conditional ends the statement, so both of its branches need their own semicolon.
const char* const kUsage =
    "Usage: vantrel-bootloader Q[2|3] PORT MODEL\n"
    "       vantrel-bootloader PORT MODEL\n"
    "       vantrel-bootloader\n"
    "       vantrel-bootloader --list-ports | --history [N] | --help | --version\n"
    "\n"
    "Loads the firmware set MODEL (such as ALLK6M) into the Vantrel on COM port PORT (1 to\n"
#ifdef _WIN32
    "256), then exits with status 0; any failure leaves the status at -1 (in a batch file\n"
    "\"if %ERRORLEVEL% neq 0\" catches it, \"if errorlevel 1\" does not).\n"
#else
    "256), then exits with status 0; any failure leaves the status at 255.\n"
#endif
    "The first form sends the firmware at 57600 baud; Q2 and Q3 name the hardware revision\n"
    "(files from Revision02 or Revision03 below the working directory), Q alone takes the\n"
    "revision the instrument reports. The second form sends everything at 19200 baud.\n"
    "Without arguments the window opens: the operator picks the port and presses Start\n"
    "Bootload, which loads ALLK6M in the first form, at the revision the instrument reports\n"
    "(after a command line, with its form, revision and model).\n"
#ifdef _WIN32
    "COM port N is the system's COMN, as Device Manager shows it under Ports (COM & LPT).\n"
    "--list-ports shows the ports present.\n"
    "Every load is recorded in %LOCALAPPDATA%\\vantrel-bootloader; --history shows the last\n"
    "N loads (default 20).\n"
    "With VANTREL_HEADLESS=1 there is no window: the progress and the messages go to standard\n"
    "error, and a load must come from the command line.\n";
#else
    "COM port N is the entry comN of $VANTREL_PORT_DIR (default ~/.vantrel/ports), else the\n"
    "on-board UART ttyS<N-1>; a USB adapter gets the lowest free number the first time it is\n"
    "seen and keeps it. --list-ports shows which device each number is.\n"
    "Every load is recorded in $XDG_STATE_HOME/vantrel-bootloader (default\n"
    "~/.local/state/vantrel-bootloader); --history shows the last N loads (default 20).\n"
    "Without a display (or with VANTREL_HEADLESS=1) the progress and the messages go to\n"
    "standard error, and a load must come from the command line: there is nobody to pick the\n"
    "port.\n";
#endif

std::optional<int> RunInformationOption(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    if (argc < 2) return std::nullopt;
    // As a string_view the argument is compared by its characters; comparing the bare pointers
    // would not do that.
    const std::string_view option = argv[1];
    if (option == "--help") {
        out << kUsage;
        return 0;
    }
    if (option == "--version") return PrintVersion(out, err);
    if (option == "--list-ports") return PrintPorts(out);
    // argc and argv are passed whole, so N is argv[2]. The other options ignore whatever follows
    // them.
    if (option == "--history") return PrintHistory(argc, argv, out, err);
    // Anything else, such as "Q2" or a port number, is left to the normal start, which gets the
    // arguments unchanged.
    return std::nullopt;
}

}  // namespace vantrel::app
