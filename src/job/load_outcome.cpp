/*
 * Turns the phase and result of a load into the box shown to the operator, the exit status and a
 * one-line text. The phase is looked at first, because the same result reads differently in each:
 * TimedOut is a warning about the port while connecting, but an error while erasing or writing.
 * The exit status is taken from the same choice of box, so the two always agree.
 */
#include "job/load_outcome.h"

namespace vantrel {
namespace {

// Begins with its own line break, as it is always joined behind a first line.
constexpr std::string_view kNoCommunications = "\nCannot initialise communications with test-set";
constexpr std::string_view kCompleted = "Bootload Completed";
constexpr std::string_view kAllFilesSent = "\n\nAll files successfully sent to test-set";

std::string Joined(std::string_view first, std::string_view second, std::string_view third = {}) {
    std::string text(first);
    text.append(second).append(third);
    return text;
}

LoadOutcome Warning(std::string text) { return {OutcomeKind::Warning, std::move(text)}; }
LoadOutcome Error(std::string text) { return {OutcomeKind::Error, std::move(text)}; }

}  // namespace

// The switches have no default, so a compiler can warn when an enumerator is added and not
// handled. Results that break out of an inner switch share the FAILED text below it, as would a
// number cast to LoadResult that matches no enumerator.
LoadOutcome DescribeOutcome(LoadPhase phase, LoadResult result, std::string_view currentFile) {
    switch (phase) {
        case LoadPhase::Connecting:
            switch (result) {
                case LoadResult::NoError:
                    // An empty LoadOutcome has the kind Running: NoError in this phase means that
                    // the load is still at work, not that it succeeded.
                    return {};
                case LoadResult::Aborted:
                    return Warning(Joined("COM Port Error - ABORTED (COM port open error)",
                                          kNoCommunications));
                case LoadResult::TimedOut:
                    return Warning(Joined("COM Port Error - TIMED OUT", kNoCommunications));
                case LoadResult::FileMissing:
                    return Warning(Joined("Bootload File Error",
                                          "\nPlease check the file or directory.",
                                          kNoCommunications));
                case LoadResult::MaintenanceState:
                    return {OutcomeKind::Maintenance,
                            Joined("Vantrel state is the maintenance mode.", kNoCommunications)};
                case LoadResult::ChecksumFailed:
                case LoadResult::Failed:
                    break;
            }
            return Warning(Joined("COM Port Error - FAILED", kNoCommunications));

        case LoadPhase::Erasing:
            // Only a timeout has a text of its own here; an aborted erase, too, reads as FAILED.
            if (result == LoadResult::NoError) return {};
            return Error(result == LoadResult::TimedOut ? "Bootload Erase Error - TIMED OUT"
                                                        : "Bootload Erase Error - FAILED");

        case LoadPhase::Writing:
            switch (result) {
                case LoadResult::NoError:
                    return {};
                case LoadResult::Aborted:
                    return Error("Bootload Error - ABORTED");
                case LoadResult::TimedOut:
                    return Error("Bootload Error - TIMED OUT");
                case LoadResult::ChecksumFailed:
                    return Error("Bootload Error - CHECKSUM FAILED");
                case LoadResult::FileMissing:
                    return Error(std::string(currentFile) +
                                 " file does not exist in specified directory");
                case LoadResult::MaintenanceState:
                case LoadResult::Failed:
                    break;
            }
            return Error("Bootload Error - FAILED");

        case LoadPhase::CompletedLoaderOnly:
        case LoadPhase::Completed:
            // The phase alone decides here and the result is not looked at, so the phase must be
            // set to a completed one only when the load has really succeeded.
            return {OutcomeKind::Completed, Joined(kCompleted, kAllFilesSent)};

        case LoadPhase::Ready:
            break;
    }
    return {OutcomeKind::Cleared, {}};
}

// The file name may be left empty because only the kind is read. A load still running gives -1 as
// well, so the status means something only after the end.
int OutcomeExitStatus(LoadPhase phase, LoadResult result) {
    return DescribeOutcome(phase, result, {}).kind == OutcomeKind::Completed ? 0 : -1;
}

std::string OutcomeOnOneLine(std::string_view text) {
    std::string line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
        } else if (!line.empty() && line.back() != ' ') {
            // Of the two breaks in "Bootload Completed\n\nAll files", the first adds a space and
            // the second finds it there and adds nothing. Breaks before any text are dropped.
            line += ' ';
        }
    }
    return line;
}

}  // namespace vantrel
