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

namespace {

using vantrel::dialog::TableTone;
using vantrel::dialog::TableRow;

void Settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Four loads of the fast form: one done, two under way, one refused by its instrument.
class PictureModel : public vantrel::dialog::TableWindowModel {
public:
    std::vector<std::string> headers() override {
        return {"Port", "State", "Instrument", "File", "Progress", "Remaining", "Outcome"};
    }
    int progressColumn() override { return 4; }
    std::vector<TableRow> rows() override {
        return {
            {{"COM1 ttyUSB0", "Completed", "rev 02 Revision02", "7 / 7 KDX00001.AXF", "100%", "",
              "Bootload Completed. All files successfully sent to test-set"},
             100, TableTone::Completed},
            {{"COM2 ttyUSB1", "Writing", "rev 03 Revision03", "4 / 7 GATEARR.AXF", "62%", "00:00:10", ""}, 62},
            {{"COM3 ttyUSB2", "Erasing", "rev 02 Revision02", "2 / 7 MORVNK6M.AXF", "0%", "", ""}, 0},
            {{"COM4 ttyACM0", "Failed", "rev 02 Revision02", "3 / 7 SIGPROC1.AXF", "0%", "",
              "Bootload Erase Error - FAILED"},
             0, TableTone::Failed},
        };
    }
    std::string status() override { return "Loading..."; }
    bool finished() override { return false; }
    void stop() override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    PictureModel model;
    vantrel::platform::StationWindow window(
        "Vantrel Station", vantrel::res::FindIcon(vantrel::res::IDR_MAINFRAME), model);
    window.Window()->show();
    Settle(300);
    return window.Window()->grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
