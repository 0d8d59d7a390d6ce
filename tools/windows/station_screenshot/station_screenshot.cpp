// Shows the station's Win32 window with four ports at different points of their loads, from a
// made-up model, and saves a PNG of it (GDI+ encodes it); with a second file, then closes it and
// saves a PNG of it with the close's question over it (which is then answered No).
//   vantrel-station-screenshot.exe <file.png> [<question.png>]
#include <windows.h>

#include <cstdio>
#include <string_view>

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

// The question's picture, taken from within the box's own message loop.
const wchar_t* questionFile = nullptr;
HWND stationWindow = nullptr;
bool questionSaved = false;

BOOL CALLBACK AnswerNo(HWND box, LPARAM) {
    wchar_t windowClass[16] = {};
    GetClassNameW(box, windowClass, 16);
    if (std::wstring_view(windowClass) == L"#32770" && GetWindow(box, GW_OWNER) == stationWindow)
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, IDNO)));
    return TRUE;
}

void CALLBACK SaveQuestion(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    Settle(500);
    questionSaved = SaveWindowPicture(stationWindow, questionFile);
    EnumThreadWindows(GetCurrentThreadId(), AnswerNo, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: vantrel-station-screenshot.exe <file.png> [<question.png>]\n");
        return 2;
    }
    vantrel::screenshot::StationPictureModel model({"COM1", "COM2", "COM3", "COM4"});
    vantrel::platform::StationWindow window("Vantrel Station",
                                            vantrel::res::FindIcon(vantrel::res::IDR_MAINFRAME));
    window.Attach(model);
    ShowWindow(window.Window(), SW_SHOW);
    Settle(700);
    if (!SaveWindowPicture(window.Window(), argv[1])) return 1;
    if (argc == 2) return 0;
    questionFile = argv[2];
    stationWindow = window.Window();
    SetTimer(nullptr, 0, 200, SaveQuestion);
    SendMessageW(window.Window(), WM_CLOSE, 0, 0);
    return questionSaved ? 0 : 1;
}
