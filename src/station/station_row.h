#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::station {

// The load a station makes on every port of its list, as its command line gives it.
struct StationRequest {
    bool fast = false;
    std::string firstArgument;  // the fast form's first argument as typed ("Q2"), else empty
    std::vector<int> comNumbers;  // in the order of the list, each once
    std::string keyword;
    std::string jsonFile;  // --json FILE; empty without
};

// Where a port's load stands.
enum class RowState { Waiting, Connecting, Erasing, Writing, Completed, Failed };

// One port's load as the station shows it at a moment.
struct StationRow {
    int comNumber = 0;
    std::string device;  // "ttyUSB0", "pts/3"; empty when no device is behind the number
    RowState state = RowState::Waiting;
    std::string instrument;  // the handshake's answer: "maintenance", "rev 02", "rev 03"; empty before
    std::string revision;    // the revision directory the load uses; empty before it is known
    int fileIndex = 0;       // 1 for the loader image, then each firmware image; 0 before the first
    int fileTotal = 0;
    std::string fileName;
    std::int32_t fileSize = 0;
    std::int32_t bytesSent = 0;
    bool fast = false;  // the firmware goes at 57600 baud
    // Once the load has ended: the message the single program shows for it, the exit status
    // it would have left (0 or 255), and how long the load took.
    std::string outcome;
    int exitStatus = 0;
    double seconds = 0;
    // What stopped the load before it completed: "SIGINT", "SIGTERM", "SIGHUP" (a signal asked
    // the station to end; on Windows the console event, StopSignals::FirstName) or "window"
    // (its window was closed); empty when nothing did.
    std::string interrupted;
    // Why the port did not open, as standard error gave it; empty when it opened or before.
    std::string portReason;
    // Every line the load wrote to standard error, in order, as written; but for the line of
    // its record's failure, which is recordFailure.
    std::vector<std::string> messages;
    // The line that says the load's record was not written; empty when it was, or before.
    std::string recordFailure;
};

}  // namespace vantrel::station
