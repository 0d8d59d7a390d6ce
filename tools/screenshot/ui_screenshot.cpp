// Shows the main window on the display in one state and saves a PNG of it.
//   vantrel-ui-screenshot ready|writing <file.png>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <string_view>

#include "platform/dialog/qt_backend.h"
#include "ui/bootloader_dlg.h"

namespace {

void Settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string_view(argv[1]) != "ready" && std::string_view(argv[1]) != "writing")) {
        std::fprintf(stderr, "usage: %s ready|writing <file.png>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    vantrel::platform::QtBackend backend;
    vantrel::ui::CBootloaderDlg dlg;
    dlg.Create(backend);
    if (std::string_view(argv[1]) == "writing") {
        // A firmware image two thirds sent, as the poll of a running load would show it.
        const int size = 412672;
        dlg.ShowPhase(2);
        dlg.ShowPhase(3);
        dlg.ShowProgress(0, size);
        dlg.ShowFileInfo("BT_K6M_02.AXF", size, 6);
        dlg.ShowProgress(size * 2 / 3, size);
    }
    backend.Window()->show();
    Settle(300);
    bool saved = backend.Window()->grab().save(QString::fromLocal8Bit(argv[2]), "PNG");
    dlg.DestroyWindow();
    return saved ? 0 : 1;
}
