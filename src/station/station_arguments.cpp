#include "station/station_arguments.h"

#include <algorithm>
#include <array>

#include "job/load_job.h"
#include "link/serial_port.h"
#include "platform/printable_text.h"

namespace vantrel::station {
namespace {

constexpr std::string_view kJsonOption = "--json";
constexpr std::size_t kFastFormPositionals = 3;
constexpr std::size_t kPlainFormPositionals = 2;

// An argument as a refusal quotes it: a control character in it shows as '?', so that the
// line cannot act on the terminal.
std::string Quoted(std::string_view text) { return "\"" + platform::Printable(text) + "\""; }

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The value of a number of decimal digits; any past the last port is one more than it.
int PortValue(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = std::min(value * 10 + (c - '0'), kPortCount + 1);
    return value;
}

}  // namespace

const char* const kStationUsage =
    "Usage: vantrel-station Q[2|3] PORTS MODEL [--json FILE]\n"
    "       vantrel-station PORTS MODEL [--json FILE]\n"
    "       vantrel-station --help | --version\n"
    "\n"
    "Loads the firmware set MODEL (such as ALLK6M) into a Vantrel on every COM port of PORTS,\n"
    "side by side: on each port the load that vantrel-bootloader makes with the same\n"
    "arguments. PORTS lists COM numbers (1 to 256) and ranges, separated by commas, each port\n"
    "once: 1-4 or 1,3,5-8.\n"
    "The first form sends the firmware at 57600 baud; Q2 and Q3 name the hardware revision\n"
    "(files from Revision02 or Revision03 below the working directory), Q alone takes the\n"
    "revision each instrument reports. The second form sends everything at 19200 baud.\n"
    "COM port numbers are those of vantrel-bootloader: vantrel-bootloader --list-ports shows\n"
    "which device each number is.\n"
    "At the end a summary names every port whose load did not complete, and the command line\n"
    "that loads those ports again; --json FILE also writes the summary to FILE as JSON.\n"
    "Exits with status 0 when every load completed, else 255.\n";

Parsed<std::vector<int>> ParsePortList(std::string_view text) {
    auto refused = [text](const std::string& why) {
        return Parsed<std::vector<int>>::Refused("bad port list " + Quoted(text) + ": " + why);
    };
    std::vector<int> numbers;
    std::array<bool, kPortCount + 1> listed{};
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(',', start);
        const std::string_view item =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        if (item.empty()) return refused("empty item");
        const std::size_t dash = item.find('-');
        const std::string_view firstText = item.substr(0, dash);
        const std::string_view lastText =
            dash == std::string_view::npos ? firstText : item.substr(dash + 1);
        if (!AllDigits(firstText) || !AllDigits(lastText)) {
            return refused(Quoted(item) + " is neither a port number nor a range a-b");
        }
        for (std::string_view digits : {firstText, lastText}) {
            const int value = PortValue(digits);
            if (value < 1 || value > kPortCount)
                return refused(Quoted(digits) + " is not a port from 1 to 256");
        }
        const int first = PortValue(firstText);
        const int last = PortValue(lastText);
        if (last < first) return refused("range " + Quoted(item) + " runs backwards");
        for (int port = first; port <= last; ++port) {
            // Two loads on one port would fight for it.
            if (listed[port]) return refused("port " + std::to_string(port) + " is given twice");
            listed[port] = true;
            numbers.push_back(port);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return {std::move(numbers), {}};
}

Parsed<StationRequest> ParseStationArguments(std::span<const std::string> arguments) {
    StationRequest request;
    bool jsonGiven = false;
    std::vector<std::string_view> positionals;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] != kJsonOption) {
            positionals.push_back(arguments[index]);
            continue;
        }
        if (jsonGiven) return Parsed<StationRequest>::Refused("--json is given twice");
        if (index + 1 == arguments.size() || arguments[index + 1].empty()) {
            return Parsed<StationRequest>::Refused("--json needs a file name");
        }
        // An option where the file name belongs is a slip of the command line, not a name to
        // write over ("--json --json ...", "--json --help"); a file whose name begins with a
        // dash is still named as ./-name.
        const std::string& file = arguments[index + 1];
        if (file.size() > 1 && file.front() == '-') {
            return Parsed<StationRequest>::Refused("--json needs a file name, not the option " +
                                                   Quoted(file) + "\n" + kStationUsage);
        }
        jsonGiven = true;
        request.jsonFile = arguments[++index];
    }

    request.fast = !positionals.empty() && !positionals[0].empty() &&
                   (positionals[0][0] == 'Q' || positionals[0][0] == 'q');
    if (positionals.size() != (request.fast ? kFastFormPositionals : kPlainFormPositionals)) {
        return Parsed<StationRequest>::Refused(std::string("wrong number of arguments\n") +
                                               kStationUsage);
    }
    // The first argument of the fast form and the model keyword are refused, as the single
    // program refuses them, when they would not fit the load's 79-character texts.
    if (request.fast) {
        request.firstArgument = positionals[0];
        if (request.firstArgument.size() > kMaxTextLength) {
            return Parsed<StationRequest>::Refused(
                "the first argument is longer than 79 characters");
        }
    }
    request.keyword = positionals.back();
    if (request.keyword.size() > kMaxTextLength) {
        return Parsed<StationRequest>::Refused("the model keyword is longer than 79 characters");
    }
    auto ports = ParsePortList(positionals[request.fast ? 1 : 0]);
    if (!ports.value) return Parsed<StationRequest>::Refused(std::move(ports.refusal));
    request.comNumbers = std::move(*ports.value);
    return {std::move(request), {}};
}

}  // namespace vantrel::station
