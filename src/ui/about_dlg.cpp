/*
 * Reads the product version from the program's own file and shows it in the About box. On the Help
 * menu way the text goes from GetProductVersion through HelpMenuVersionText into versionText
 * before the box opens, so a read failure shows its message first. The system menu way skips the
 * read and leaves the text empty.
 */
#include "ui/about_dlg.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/version_file.h"
#include "res/resource.h"
#include "res/resources.h"
#include "res/version_block.h"

namespace vantrel::ui {
namespace {

using dialog::MessageBoxIcon;

constexpr std::string_view kFailed = "Bootload Error - FAILED";
// Texts are kept to 255 characters and a terminator, the size of the buffers they come in.
constexpr std::size_t kMaxText = 255;
constexpr std::string_view kProductVersionPath = "\\StringFileInfo\\040904b0\\ProductVersion";

// Longer text loses its end, a closing line break included: a 255-character version with its break
// is 256 long and comes back without the break.
std::string Truncated(std::string text) {
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

}  // namespace

CAboutDlg::CAboutDlg() : dialog::CDialogEx(*res::FindDialog(res::IDD_ABOUTBOX)) {}

void CAboutDlg::DoDataExchange(dialog::CDataExchange* pDX) {
    dialog::CDialogEx::DoDataExchange(pDX);
    dialog::DDX_Text(pDX, res::IDC_VERSION, versionText);
}

// `text` is assigned only on the way to true, so the caller's string is unchanged after a failure.
bool GetProductVersion(dialog::CDialogEx& window, std::string& text) {
    std::string path;
    if (!platform::GetModuleFileName(path)) {
        window.MessageBox(kFailed, "GetModuleFileName Error", MessageBoxIcon::Information);
        return false;
    }
    const std::uint32_t size = platform::GetFileVersionInfoSize(path);
    if (size == 0) {
        window.MessageBox(kFailed, "GetFileVersionInfoSize Error", MessageBoxIcon::Information);
        return false;
    }
    std::vector<std::uint8_t> block(size);
    // Only a block read whole is queried.
    if (!platform::GetFileVersionInfo(path, block)) {
        window.MessageBox(kFailed, "GetFileVersionInfo Error", MessageBoxIcon::Information);
        return false;
    }
    std::string version;
    if (auto value = res::QueryVersionText(block, kProductVersionPath)) {
        version = Truncated(std::string(*value) + "\n");
    }
    text = version;
    return true;
}

// For 1.2.3 the result is "Version 1.2.3" and a line break, 14 characters; a block without a
// product version gives "Version " alone.
std::string HelpMenuVersionText(dialog::CDialogEx& owner) {
    std::string productVersion;
    if (!GetProductVersion(owner, productVersion)) return {};
    return Truncated("Version " + productVersion);
}

void ShowAboutFromSystemMenu() {
    CAboutDlg about;
    about.DoModal();
}

void ShowAboutFromHelpMenu(dialog::CDialogEx& owner) {
    CAboutDlg about;
    about.versionText = HelpMenuVersionText(owner);
    about.DoModal();
}

}  // namespace vantrel::ui
