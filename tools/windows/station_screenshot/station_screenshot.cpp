// Shows the station's Win32 window with four ports at different points of their loads, from a
// made-up model, and saves a PNG of it (GDI+ encodes it).
//   vantrel-station-screenshot.exe <file.png>
#include <windows.h>

#include <cstdio>

#include "platform/win32/dialogs/station_window.h"
#include "res/resource.h"
#include "res/resources.h"
#include "station_picture_model.h"
#include "window_picture.h"

namespace {

void Settle(DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel-station-screenshot.exe <file.png>\n");
        return 2;
    }
    vantrel::screenshot::StationPictureModel model({"COM1", "COM2", "COM3", "COM4"});
    vantrel::platform::StationWindow window("Vantrel Station",
                                            vantrel::res::FindIcon(vantrel::res::IDR_MAINFRAME));
    window.Attach(model);
    ShowWindow(window.Window(), SW_SHOW);
    Settle(700);
    return SaveWindowPicture(window.Window(), argv[1]) ? 0 : 1;
}
