// Shows the About box as the Help menu opens it, with the version read from this program's
// own file, and saves a PNG of it.
//   vantrel-about-screenshot <file.png>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "platform/qt/qt_backend.h"
#include "res/resource.h"
#include "res/resources.h"
#include "ui/about_dlg.h"

namespace {

void Settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    // The main window owns any message box about the version; it stays hidden.
    vantrel::platform::QtBackend ownerBackend;
    vantrel::dialog::CDialogEx owner(
        *vantrel::res::FindDialog(vantrel::res::IDD_BOOTLOADER_DIALOG));
    owner.Create(ownerBackend);

    vantrel::platform::QtBackend backend;
    vantrel::ui::CAboutDlg about;
    about.versionText = vantrel::ui::HelpMenuVersionText(owner);
    about.Create(backend);
    backend.Window()->show();
    Settle(300);
    bool saved = backend.Window()->grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    about.DestroyWindow();
    owner.DestroyWindow();
    return saved ? 0 : 1;
}
