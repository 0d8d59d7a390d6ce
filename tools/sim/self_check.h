#pragma once

#include <ostream>

namespace vantrel::sim {

// Starts an instrument for each of the four handshake replies on a pty in a temporary port
// directory, opens its link as the host would (raw 8N1 at 19200 baud), sends the handshake
// and checks the answer and the line log. One line a case on `out`; 0 when all pass, else 1.
int RunSelfCheck(std::ostream& out);

}  // namespace vantrel::sim
