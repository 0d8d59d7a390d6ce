#pragma once

#include <string>
#include <string_view>

#include "job/load_job.h"

namespace vantrel {

// How the window shows the end of a load.
enum class OutcomeKind {
    Running,      // no outcome yet: the load goes on
    Warning,      // a box with the warning icon
    Error,        // a box with the error icon
    Maintenance,  // the error box, after which the window ends
    Completed,    // the information box of a completed load
    Cleared,      // no box: the display is cleared
};

struct LoadOutcome {
    OutcomeKind kind = OutcomeKind::Running;
    std::string text;  // the text of the box
};

// The box that the phase shown and the result of a load call for; `currentFile` is the file
// the load was at.
LoadOutcome DescribeOutcome(LoadPhase phase, LoadResult result, std::string_view currentFile);

// The exit status a load leaves: 0 once completed, else -1.
int OutcomeExitStatus(LoadPhase phase, LoadResult result);

// The text of a box on one line, as the load history and transcripts show it: each line break
// becomes a space, unless one is there already.
std::string OutcomeOnOneLine(std::string_view text);

}  // namespace vantrel
