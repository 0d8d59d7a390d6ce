// Prints the time from process start to the main window shown, and the peak memory.
// Run it where windows can be shown (a display, Xvfb, or QT_QPA_PLATFORM=offscreen).
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "load/load.h"
#include "platform/clock.h"
#include "platform/qt/qt_backend.h"
#include "platform/serial_device.h"
#include "ui/bootloader_dlg.h"

namespace {

// Seconds since boot at which this process started (field 22 of /proc/self/stat, in ticks).
double ProcessStartSeconds() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) {
    }
    return std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double SecondsSinceBoot() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vantrel::platform::QtBackend backend;
    vantrel::Load load(vantrel::platform::NewSystemSerialDevice(std::cerr),
                       vantrel::platform::SystemClock(), std::cerr);
    vantrel::ui::CBootloaderDlg dlg(load);
    dlg.Create(backend);
    QWidget* window = backend.Window();
    window->show();
    while (!window->isVisible()) QApplication::processEvents();
    QApplication::processEvents();
    double shown = SecondsSinceBoot() - ProcessStartSeconds();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("start-up to window shown  %6.0f ms   aim: under 300 ms (tick resolution %ld Hz)\n",
                shown * 1000, ::sysconf(_SC_CLK_TCK));
    std::printf("peak memory               %6.1f MB   aim: under 60 MB\n", usage.ru_maxrss / 1024.0);
    dlg.DestroyWindow();
    return 0;
}
