// Stands in for the program in the tests of the version that Help, About shows: it says
// "ready", waits for a line on standard input (meanwhile the test replaces or removes its file),
// then prints the message boxes it shows ("caption: text") and the box's version line.
#include <iostream>
#include <string>

#include "dialog/headless_backend.h"
#include "res/resource.h"
#include "res/resources.h"
#include "ui/about_dlg.h"

int main() {
    using namespace vantrel;
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    dialog::HeadlessBackend backend(std::cout, false);
    dialog::CDialogEx owner(*res::FindDialog(res::IDD_BOOTLOADER_DIALOG));
    owner.Create(backend);
    const std::string versionLine = ui::HelpMenuVersionText(owner);
    std::cout << "version line: " << versionLine << std::flush;
    owner.DestroyWindow();
    return 0;
}
