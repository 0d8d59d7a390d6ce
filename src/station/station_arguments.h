#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "station/station_row.h"

namespace vantrel::station {

// How to call the station, for --help and with a command line it refuses.
extern const char* const kStationUsage;

// What a command line or a part of it gives: a value, or the message that says why it is
// refused (one line, to follow "vantrel-station: ").
template <class Value>
struct Parsed {
    std::optional<Value> value;
    std::string refusal;

    static Parsed Refused(std::string message) { return {std::nullopt, std::move(message)}; }
};

// The COM numbers of a port list such as "1-4" or "1,3,5-8": numbers 1 to 256 and ranges a-b
// (a <= b), separated by commas, each port once, in the order given.
Parsed<std::vector<int>> ParsePortList(std::string_view text);

// The request of a command line without the program name: "Q[2|3] PORTS MODEL" or
// "PORTS MODEL", with "--json FILE" anywhere. A wrong count of arguments is refused with the
// usage on the lines after the message.
Parsed<StationRequest> ParseStationArguments(std::span<const std::string> arguments);

}  // namespace vantrel::station
