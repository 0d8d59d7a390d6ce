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
#include "station_picture_model.h"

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
    vantrel::screenshot::StationPictureModel model({"COM1", "COM2", "COM3", "COM4"});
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
