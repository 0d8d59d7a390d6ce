// Shows the station's Win32 window with four ports at different points of their loads, from a
// made-up model, and saves a PNG of it (GDI+ encodes it).
//   vantrel-station-screenshot.exe <file.png>
#include <windows.h>
// After windows.h, which it needs.
#include <gdiplus.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/dialogs/station_window.h"
#include "res/resource.h"
#include "res/resources.h"

namespace {

using vantrel::dialog::TableRow;
using vantrel::dialog::TableTone;

// Four loads of the fast form: one done, two under way, one refused by its instrument.
class PictureModel : public vantrel::dialog::TableWindowModel {
public:
    std::vector<std::string> headers() override {
        return {"Port", "State", "Instrument", "File", "Progress", "Remaining", "Outcome"};
    }
    int progressColumn() override { return 4; }
    std::vector<TableRow> rows() override {
        return {
            {{"COM1", "Completed", "rev 02 Revision02", "7 / 7 KDX00001.AXF", "100%", "",
              "Bootload Completed. All files successfully sent to test-set"},
             100,
             TableTone::Completed},
            {{"COM2", "Writing", "rev 03 Revision03", "4 / 7 GATEARR.AXF", "62%", "00:00:10", ""},
             62},
            {{"COM3", "Erasing", "rev 02 Revision02", "2 / 7 MORVNK6M.AXF", "0%", "", ""}, 0},
            {{"COM4", "Failed", "rev 02 Revision02", "3 / 7 SIGPROC1.AXF", "0%", "",
              "Bootload Erase Error - FAILED"},
             0,
             TableTone::Failed},
        };
    }
    std::string status() override { return "Loading..."; }
    bool finished() override { return false; }
    void stop() override {}
};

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

// The window as it is on the screen, frame and all.
HBITMAP Capture(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    SelectObject(dc, previous);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

bool SavePng(HBITMAP bitmap, const wchar_t* file) {
    // The PNG encoder's class id, as GDI+ registers it.
    const CLSID png = {
        0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    bool saved = false;
    {
        Gdiplus::Bitmap image(bitmap, nullptr);
        saved = image.Save(file, &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    return saved;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel-station-screenshot.exe <file.png>\n");
        return 2;
    }
    PictureModel model;
    vantrel::platform::StationWindow window("Vantrel Station",
                                            vantrel::res::FindIcon(vantrel::res::IDR_MAINFRAME));
    window.Attach(model);
    SetWindowPos(window.Window(), nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window.Window(), SW_SHOW);
    Settle(700);
    HBITMAP bitmap = Capture(window.Window());
    const bool saved = SavePng(bitmap, argv[1]);
    DeleteObject(bitmap);
    return saved ? 0 : 1;
}
