#pragma once

namespace vantrel::platform {

// Whether standard error is a terminal, which a table can be redrawn on with escape sequences.
// On Windows: a console, whose virtual-terminal processing this turns on; a console that
// cannot have it counts as none.
bool StandardErrorIsTerminal();

// The width of the terminal (the console's visible window) on standard error, in columns; 80
// when it does not say.
int StandardErrorColumns();

// The height of the terminal on standard error, in lines; 24 when it does not say.
int StandardErrorLines();

}  // namespace vantrel::platform
