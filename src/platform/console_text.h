#pragma once

namespace vantrel::platform {

// Makes the program's text (UTF-8, all of it) reach a console as the characters it is. A
// Windows console reads the bytes written to it in its own code page (the OEM one: 437, 850...),
// which shows every other character as something else; so each of std::cout and std::cerr whose
// standard handle is a console writes to it in UTF-16 instead, escape sequences and all. A
// stream to a file or a pipe keeps its UTF-8 bytes, and the console's own settings are left as
// the program that started us has them. A POSIX terminal takes UTF-8 as it is: there it does
// nothing. Called first thing in main, after UseParentConsole and before any output.
void UseUnicodeConsole();

}  // namespace vantrel::platform
