// Shows the station's window with four ports at different points of their loads and saves a
// PNG of it.
//   vantrel-station-screenshot <file.png>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/qt/station_window.h"
#include "res/resource.h"
#include "res/resources.h"
#include "station_picture_model.h"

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
    vantrel::screenshot::StationPictureModel model({"COM1 ttyUSB0", "COM2 ttyUSB1", "COM3 ttyUSB2", "COM4 ttyACM0"});
    vantrel::platform::StationWindow window(
        "Vantrel Station", vantrel::res::FindIcon(vantrel::res::IDR_MAINFRAME), model);
    window.Window()->show();
    Settle(300);
    return window.Window()->grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
