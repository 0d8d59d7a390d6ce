#pragma once

namespace vantrel::platform {

// Whether standard error is a terminal, which a table can be redrawn on.
bool StandardErrorIsTerminal();

// The width of the terminal on standard error, in columns; 80 when it does not say.
int StandardErrorColumns();

// The height of the terminal on standard error, in lines; 24 when it does not say.
int StandardErrorLines();

}  // namespace vantrel::platform
