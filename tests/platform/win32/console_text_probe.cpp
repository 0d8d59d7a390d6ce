// Writes text of several scripts as vantrel-bootloader.exe writes its own: a program of the
// windows subsystem that takes the console of the process that started it, with the same two
// calls first; UTF-8 through std::cout, split in the middle of characters, then a byte that is
// no UTF-8 through std::cerr.
#include <iostream>

#include "platform/console_text.h"
#include "platform/parent_console.h"

int main() {
    vantrel::platform::UseParentConsole();
    vantrel::platform::UseUnicodeConsole();
    // "Jürgen – Ωμέγα 東京"
    std::cout << "J\xC3"
              << "\xBCrgen \xE2\x80"
              << "\x93 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE6"
              << "\x9D"
              << "\xB1\xE4\xBA\xAC" << std::flush;
    std::cerr << "\xFF!";
}
