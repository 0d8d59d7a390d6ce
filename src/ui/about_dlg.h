#pragma once

#include <string>

#include "dialog/framework.h"

namespace vantrel::ui {

// The About box, on dialog template 100. Its version text replaces the template's version
// line (control 1010) when the box is shown.
class CAboutDlg : public dialog::CDialogEx {
public:
    CAboutDlg();

    std::string versionText;

protected:
    void DoDataExchange(dialog::CDataExchange* pDX) override;
};

// The product version of the program's own file followed by a line break, in `text` (empty
// when the block has no product version). False, after a message box owned by `window`, when
// the version block cannot be read.
bool GetProductVersion(dialog::CDialogEx& window, std::string& text);

// The About box from the system menu: the version line stays empty.
void ShowAboutFromSystemMenu();

// The About box from the Help menu: the version line reads "Version " and the product
// version; it stays empty when the version cannot be read (`owner` has then shown why).
void ShowAboutFromHelpMenu(dialog::CDialogEx& owner);

// The version text of the Help-menu way, as ShowAboutFromHelpMenu gives it to the box.
std::string HelpMenuVersionText(dialog::CDialogEx& owner);

}  // namespace vantrel::ui
