// Shows the main window on the display in one state and saves a PNG of it.
//   vantrel-ui-screenshot ready|writing|ports <file.png>
// "ports" is the window with its port list dropped down.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "load/load.h"
#include "platform/clock.h"
#include "platform/qt/qt_backend.h"
#include "platform/serial_device.h"
#include "res/resource.h"
#include "ui/bootloader_dlg.h"

namespace {

void Settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view state = argc == 3 ? argv[1] : "";
    if (state != "ready" && state != "writing" && state != "ports") {
        std::fprintf(stderr, "usage: %s ready|writing|ports <file.png>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    vantrel::platform::QtBackend backend;
    vantrel::Load load(vantrel::platform::NewSystemSerialDevice(std::cerr),
                       vantrel::platform::SystemClock(), std::cerr);
    vantrel::ui::CBootloaderDlg dlg(load);
    dlg.Create(backend);
    if (state == "writing") {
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
    QPixmap picture = backend.Window()->grab();
    if (state == "ports") {
        // The drop-down is a window of its own: the picture is the screen around both.
        auto* list = static_cast<QComboBox*>(backend.Control(vantrel::res::IDC_PORT_LIST));
        list->showPopup();
        Settle(300);
        QWidget* popup = list->view()->window();
        QRect area = backend.Window()->frameGeometry().united(popup->frameGeometry()).adjusted(-4, -4, 4, 4);
        picture = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    }
    bool saved = picture.save(QString::fromLocal8Bit(argv[2]), "PNG");
    dlg.DestroyWindow();
    return saved ? 0 : 1;
}
