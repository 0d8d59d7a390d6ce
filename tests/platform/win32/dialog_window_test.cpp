// The native dialogs: windows made from the program's compiled resources, compared with the
// templates as data; the main window's behaviour through the real message loop; the messages a
// dialog gets; message boxes; the end of the process asked for on the console.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

// The framework's headers before the system's, whose macros would rename LoadString,
// MessageBox and SendMessage.
// clang-format off
#include "dialog/framework.h"
#include "job/load_job.h"
#include "platform/win32/dialogs/dialog_backend.h"
#include "res/resource.h"
#include "res/resources.h"
#include "support/fake_serial_devices.h"
#include "ui/test_dialog.h"

#include <windows.h>
#include <commctrl.h>

#include "platform/win32/console_events.h"
#include "platform/win32/dialogs/dialog_platform.h"
#include "platform/win32/system_text.h"
// clang-format on

#undef LoadString
#undef MessageBox
#undef SendMessage

namespace vantrel {
namespace {

using namespace dialog;
using namespace platform;
using namespace res;

std::string ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return Utf8(name);
}

std::string TextOf(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return Utf8(text);
}

// The TRUE makes position an index and not a command id, which popups do not have. If the query
// fails, fType keeps its 0 and the answer is false.
bool RightJustified(HMENU menu, int position) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
    return (info.fType & MFT_RIGHTJUSTIFY) != 0;
}

// Runs `step` on this thread's message loop `delayMs` from now, once; it runs in whatever loop
// is running then (a modal dialog's, a message box's).
void Later(int delayMs, std::function<void()> step) {
    // The steps have to outlive the call that adds them, since the timer fires later. Entries that
    // have run stay in the list with id 0, which no running timer has.
    static std::vector<std::pair<UINT_PTR, std::function<void()>>> steps;
    // Without a window the system picks the timer's id, and the callback is called when a loop of
    // this thread dispatches the tick. The step can therefore be stored after the timer starts: no
    // tick is handled before Later() returns to a loop.
    const UINT_PTR id =
        ::SetTimer(nullptr, 0, static_cast<UINT>(delayMs), [](HWND, UINT, UINT_PTR id, DWORD) {
            ::KillTimer(nullptr, id);
            for (auto& [stepId, each] : steps) {
                if (stepId != id) continue;
                // Moved out before it runs, because the step may call Later() itself and make the
                // vector grow, which would move the function while it is running. For the same
                // reason the loop is left right after run().
                auto run = std::move(each);
                stepId = 0;
                run();
                return;
            }
        });
    steps.emplace_back(id, std::move(step));
}

// The window class, styles, place and size of every control of the dialogs as data are those
// of the window made from the compiled resource of the same id, and so are the title, the
// menu bar and the pictures.
class ResourceDialog : public ::testing::TestWithParam<int> {};

TEST_P(ResourceDialog, IsTheTemplateOfTheData) {
    const DialogTemplate& data = *FindDialog(GetParam());
    // Lets each key through and ignores the messages: the test looks at the window as made and
    // runs no message loop.
    struct NoEvents : DialogEvents {
        bool FilterKeyDown(unsigned) override { return false; }
        void Deliver(const Message&) override {}
    } events;
    Win32Backend backend;
    backend.Create(data, events);
    HWND window = backend.Window();

    EXPECT_EQ(TextOf(window), data.caption);
    const auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both have to be there; a test
    // for non-zero would take a plain border for a title bar.
    EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, (data.style & kWindowCaption) != 0);
    EXPECT_EQ((style & WS_SYSMENU) != 0, (data.style & kWindowSystemMenu) != 0);
    EXPECT_EQ((style & WS_MINIMIZEBOX) != 0, (data.style & kWindowMinimizeBox) != 0);
    EXPECT_EQ((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0,
              (data.style & kWindowAppWindow) != 0);
    // The data is in dialog units; MapDialogRect() turns them into pixels by the font of this very
    // window, so no pixel size has to be written down here.
    RECT client{0, 0, data.cx, data.cy};
    MapDialogRect(window, &client);
    EXPECT_EQ(backend.Client().width, client.right);
    EXPECT_EQ(backend.Client().height, client.bottom);

    for (const auto& control : data.controls) {
        SCOPED_TRACE(control.id);
        HWND item = GetDlgItem(window, control.id);
        ASSERT_NE(item, nullptr);
        const auto itemStyle = static_cast<DWORD>(GetWindowLongW(item, GWL_STYLE));
        const auto itemExStyle = static_cast<DWORD>(GetWindowLongW(item, GWL_EXSTYLE));
        // Place and size are mapped each on its own, as the dialog manager does.
        RECT place{control.x, control.y, control.cx, control.cy};
        MapDialogRect(window, &place);
        // right and bottom held the width and height and become edges only now. Mapping the edges
        // would round differently: with a base of 6 pixels to 4 units, x 1 and width 1 give 2 + 2
        // = 4, but the edge at 2 gives 3.
        place.right += place.left;
        place.bottom += place.top;
        RECT shown{};
        GetWindowRect(item, &shown);
        // GetWindowRect() gives screen coordinates; the rectangle is mapped as two points into the
        // client area, where the template's coordinates begin.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&shown), 2);
        EXPECT_EQ(shown.left, place.left);
        EXPECT_EQ(shown.top, place.top);
        switch (control.kind) {
            case ControlKind::StaticText:
                EXPECT_EQ(ClassOf(item), "Static");
                EXPECT_EQ(TextOf(item), control.text);
                // The alignments are values of one type field and SS_LEFT is 0, so the whole field
                // is compared and not a single bit.
                EXPECT_EQ(itemStyle & SS_TYPEMASK, control.align == TextAlign::Centre  ? SS_CENTER
                                                   : control.align == TextAlign::Right ? SS_RIGHT
                                                                                       : SS_LEFT);
                EXPECT_EQ((itemStyle & SS_SUNKEN) != 0, (control.style & kStyleSunken) != 0);
                break;
            case ControlKind::DropDownList:
                EXPECT_EQ(ClassOf(item), "ComboBox");
                // The kind of combo box is a number in the two lowest bits: 1 simple, 2 drop-down,
                // 3 drop-down list. Testing one bit alone would take one kind for another.
                EXPECT_EQ(itemStyle & 3, static_cast<DWORD>(CBS_DROPDOWNLIST));
                // Asserted before the loop, so a list of the wrong length ends the test instead of
                // being read past its end.
                ASSERT_EQ(backend.ListCount(control.id),
                          static_cast<int>(control.initialItems.size()));
                for (std::size_t i = 0; i < control.initialItems.size(); ++i) {
                    EXPECT_EQ(backend.ListText(control.id, static_cast<int>(i)),
                              control.initialItems[i]);
                }
                break;
            case ControlKind::PushButton:
                EXPECT_EQ(ClassOf(item), "Button");
                EXPECT_EQ(TextOf(item), control.text);
                EXPECT_EQ(
                    itemStyle & BS_TYPEMASK,
                    static_cast<DWORD>((control.style & kStyleDefaultButton) != 0 ? BS_DEFPUSHBUTTON
                                                                                  : BS_PUSHBUTTON));
                break;
            case ControlKind::ProgressBar:
                EXPECT_EQ(ClassOf(item), "msctls_progress32");
                break;
            case ControlKind::Bitmap: {
                EXPECT_EQ(ClassOf(item), "Static");
                EXPECT_EQ(itemStyle & SS_TYPEMASK, static_cast<DWORD>(SS_BITMAP));
                auto picture =
                    reinterpret_cast<HBITMAP>(SendMessageW(item, STM_GETIMAGE, IMAGE_BITMAP, 0));
                BITMAP info{};
                ASSERT_NE(GetObjectW(picture, sizeof info, &info), 0);
                EXPECT_EQ(info.bmWidth, control.bitmap->width);
                EXPECT_EQ(info.bmHeight, control.bitmap->height);
                break;
            }
        }
        // A bitmap control takes the picture's size; a list's height is that of its drop-down.
        if (control.kind != ControlKind::Bitmap) {
            EXPECT_EQ(shown.right, place.right);
        }
        if (control.kind != ControlKind::DropDownList && control.kind != ControlKind::Bitmap) {
            EXPECT_EQ(shown.bottom, place.bottom);
        }
        EXPECT_EQ((itemStyle & WS_GROUP) != 0, (control.style & kStyleGroup) != 0);
        EXPECT_EQ((itemStyle & WS_TABSTOP) != 0, (control.style & kStyleTabStop) != 0);
        EXPECT_EQ((itemStyle & WS_DISABLED) != 0, (control.style & kStyleDisabled) != 0);
        // A progress bar takes its border off and draws a frame of its own.
        if (control.kind != ControlKind::ProgressBar) {
            EXPECT_EQ((itemStyle & WS_BORDER) != 0, (control.style & kStyleBorder) != 0);
        }
        EXPECT_EQ((itemExStyle & WS_EX_CLIENTEDGE) != 0, (control.style & kStyleClientEdge) != 0);
    }

    HMENU menu = GetMenu(window);
    // Both sides have a menu or neither has; the return below then leaves out dialogs without one,
    // as there is no handle to ask.
    ASSERT_EQ(menu != nullptr, data.menu != nullptr);
    if (data.menu == nullptr) return;
    ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(data.menu->popups.size()));
    for (int position = 0; position < GetMenuItemCount(menu); ++position) {
        const auto& popup = data.menu->popups[static_cast<std::size_t>(position)];
        wchar_t text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
        EXPECT_EQ(Utf8(text), popup.text);
        EXPECT_EQ(RightJustified(menu, position), popup.rightJustified);
        HMENU items = GetSubMenu(menu, position);
        ASSERT_EQ(GetMenuItemCount(items), static_cast<int>(popup.items.size()));
        for (int item = 0; item < GetMenuItemCount(items); ++item) {
            const auto& itemData = popup.items[static_cast<std::size_t>(item)];
            GetMenuStringW(items, static_cast<UINT>(item), text, 64, MF_BYPOSITION);
            EXPECT_EQ(Utf8(text), itemData.text);
            EXPECT_EQ(static_cast<int>(GetMenuItemID(items, item)), itemData.commandId);
            EXPECT_EQ(RightJustified(items, item), itemData.rightJustified);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ResourceDialog,
                         ::testing::Values(IDD_ABOUTBOX, IDD_BOOTLOADER_DIALOG));

TEST(WindowResources, HoldTheStringAndBothPicturesOfTheIcon) {
    wchar_t text[64] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, text, 64);
    EXPECT_EQ(Utf8(text), LoadString(IDS_ABOUTBOX));
    for (const auto& image : FindIcon(IDR_MAINFRAME)->images) {
        SCOPED_TRACE(image.width);
        auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                                  MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                  image.width, image.height, 0));
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        // GetIconInfo() makes copies of the colour and mask bitmaps that belong to the caller, so
        // both are deleted beside the icon.
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP colour{};
        GetObjectW(info.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, image.width);
        EXPECT_EQ(colour.bmHeight, image.height);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

// Each program's manifest (resource 1 of type 24), as the system's loader reads it: the
// invoker's rights without access to other programs' windows, each monitor's scale, and no
// visual-styles dependency (the classic controls).
TEST(ProgramManifest, AsksForTheInvokersRightsAndEachMonitorsScaleWithoutVisualStyles) {
    struct Program {
        const char* file;
        const char* description;
    };
    for (const Program& p : {Program{VANTREL_PROGRAM, "<description>Vantrel Bootloader<"},
                             Program{VANTREL_STATION_PROGRAM, "<description>Vantrel Station<"}}) {
        // Loaded as data: none of the program's code runs, and the handle serves for reading its
        // resources.
        HMODULE program = LoadLibraryExW(Utf16(p.file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(program, nullptr) << p.file;
        HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(found, nullptr) << p.file;
        // The manifest is copied by pointer and size, as a resource has no closing zero to rely
        // on. The copy has to come before FreeLibrary(), which unmaps the bytes it was read from.
        const std::string manifest(
            static_cast<const char*>(LockResource(LoadResource(program, found))),
            SizeofResource(program, found));
        FreeLibrary(program);
        for (const char* wanted :
             {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
              ">true/pm</dpiAware>", ">PerMonitorV2</dpiAwareness>", p.description}) {
            EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted << "\n" << manifest;
        }
        EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos) << manifest;
        EXPECT_EQ(manifest.find("<dependency"), std::string::npos) << manifest;
    }
}

// The main window on the native backend, shown, with the focus where its set-up put it.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The answer is set before Create(), so that a box opened during set-up is answered too
        // and does not wait for a user.
        backend.SetMessageBoxAnswer([this](const MessageBoxRequest& box) {
            boxes.push_back(box.text);
            return kIdOk;
        });
        dlg.Create(backend);
        ShowWindow(backend.Window(), SW_SHOW);
        // Keyboard focus belongs to the active window; without it GetFocus() could be null and the
        // tests would post their keys to no control.
        SetForegroundWindow(backend.Window());
    }
    void TearDown() override { dlg.DestroyWindow(); }

    HWND Item(int id) const { return GetDlgItem(backend.Window(), id); }
    // Posts the key-downs to the control with the focus and runs the window's modal loop; once
    // the keys are handled, notes the focus and ends the window with File, Exit. The result: 0
    // when Exit, not a key, ended the window.
    int PressKeys(std::vector<WPARAM> keys) {
        // The keys are posted before the first is handled, so all of them go to the control that
        // had the focus at the start, even if one would move it.
        for (WPARAM key : keys) PostMessageW(GetFocus(), WM_KEYDOWN, key, 1);
        // The system hands out timer ticks only when no posted message waits, so the step runs
        // after the keys even if they take longer than the delay.
        Later(20, [this] {
            focusAfterKeys = GetFocus();
            PostMessageW(backend.Window(), WM_COMMAND, ID_FILE_EXIT, 0);
        });
        return dlg.RunModalLoop();
    }
    void Focus(int id) {
        backend.SetFocus(id);
        ASSERT_EQ(GetFocus(), Item(id));
    }

    // The dialog is built on devices and works through backend, so both stand before dlg and
    // outlive it: members are destroyed from the last to the first.
    test::FakeSerialDevices devices;
    Win32Backend backend;
    std::vector<std::string> boxes;
    HWND focusAfterKeys = nullptr;
    test::TestBootloaderDlg dlg{test::QuickWorker, platform::SystemClock(), devices};
};

TEST_F(MainWindow, SetUpFillsThePortListAndFocusesIt) {
    EXPECT_EQ(TextOf(backend.Window()), "Vantrel Bootloader");
    EXPECT_EQ(GetFocus(), Item(IDC_PORT_LIST));
    // One entry for each COM number: index 0 is COM1 and index 255 is COM256, so a port's index is
    // its number less one.
    ASSERT_EQ(SendMessageW(Item(IDC_PORT_LIST), CB_GETCOUNT, 0, 0), 256);
    EXPECT_EQ(backend.ListText(IDC_PORT_LIST, 0), "COM1");
    EXPECT_EQ(backend.ListText(IDC_PORT_LIST, 255), "COM256");
    EXPECT_EQ(SendMessageW(Item(IDC_PORT_LIST), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(TextOf(Item(IDC_STATUS)), " Ready");
    EXPECT_EQ(TextOf(Item(IDC_START)), "Start Bootload");
    // FALSE asks for the window's own copy of the system menu with the added entries; TRUE would
    // put the standard menu back.
    HMENU system = GetSystemMenu(backend.Window(), FALSE);
    const int last = GetMenuItemCount(system) - 1;
    EXPECT_EQ(GetMenuItemID(system, last), IDM_ABOUTBOX);
    EXPECT_EQ(GetMenuItemID(system, last - 1), 0u);  // the separator
}

TEST_F(MainWindow, ALoadGreysBothMenusAndDisablesTheControls) {
    HMENU menu = GetMenu(backend.Window());
    // The phase of a load comes first, then the idle one: the second round shows that what was
    // greyed comes back.
    for (int phase : {3, 0}) {
        SCOPED_TRACE(phase);
        dlg.ShowPhase(phase);
        const bool idle = phase == 0;
        for (UINT position : {0u, 1u}) {
            EXPECT_EQ((GetMenuState(menu, position, MF_BYPOSITION) & MF_GRAYED) == 0, idle);
        }
        for (int id : {IDC_PORT_LIST, IDC_START, IDC_PROGRESS}) {
            EXPECT_EQ(IsWindowEnabled(Item(id)) != FALSE, idle) << id;
        }
    }
}

TEST_F(MainWindow, TheProgressBarHoldsItsThirtyTwoBitRange) {
    // Both numbers are above 32,767, the most a signed 16-bit value holds, and the upper limit is
    // above 65,535 too: cut to 16 bits, 100,000 would come back as 34,464.
    dlg.ShowProgress(40'000, 100'000);
    PBRANGE range{};
    SendMessageW(Item(IDC_PROGRESS), PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100'000);
    EXPECT_EQ(SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 40'000);
    dlg.ClearProgress();
    EXPECT_EQ(SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(TextOf(Item(IDC_REMAINING_TIME)), "");
}

TEST_F(MainWindow, UpAndDownMoveOnlyInThePortList) {
    Focus(IDC_PORT_LIST);
    // From index 0, two down and one up end at index 1; had the filter dropped the keys, it would
    // still be 0.
    ASSERT_EQ(PressKeys({VK_DOWN, VK_DOWN, VK_UP}), 0);
    EXPECT_EQ(SendMessageW(Item(IDC_PORT_LIST), CB_GETCURSEL, 0, 0), 1);
}

TEST_F(MainWindow, ArrowsEscapeAndCtrlBreakAtTheStartButtonAreSwallowed) {
    Focus(IDC_START);
    // Unfiltered, the arrows would move the focus and Escape would end the window.
    EXPECT_EQ(PressKeys({VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_ESCAPE, VK_CANCEL}), 0);
    EXPECT_EQ(focusAfterKeys, Item(IDC_START));
    EXPECT_EQ(dlg.startRequests, 0);
}

TEST_F(MainWindow, EnterEscapeLeftAndRightAtThePortListAreSwallowed) {
    Focus(IDC_PORT_LIST);
    // The arrows do not cancel out: unfiltered, right, right, left, right would end at index 2, so
    // an index of 0 shows that none got through.
    EXPECT_EQ(PressKeys({VK_RIGHT, VK_RIGHT, VK_LEFT, VK_RIGHT, VK_RETURN, VK_ESCAPE}), 0);
    EXPECT_EQ(SendMessageW(Item(IDC_PORT_LIST), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(dlg.startRequests, 0);
}

TEST_F(MainWindow, TabMovesTheFocusToTheStartButtonAndEnterThereStartsALoad) {
    // The start-up timer ticks in the loop: then the command line has been read.
    Later(400, [this] {
        // Each step is set from inside the one before it, so the keys are handled in between: Tab
        // has to move the focus before GetFocus() is asked where Enter goes.
        Focus(IDC_PORT_LIST);
        PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
        Later(50, [this] {
            EXPECT_EQ(GetFocus(), Item(IDC_START));
            PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
            Later(50, [this] {
                // Ends the load as a poll that finds the record back in Ready does.
                dlg.load().waitForWorkerEnd();
                // The worker has to have ended first, so that it cannot write the phase again
                // after this. Timer 2 is then sent by hand, and the dialog finds Ready without
                // waiting for a tick of its own.
                WriteJob(dlg.job(), &LoadJob::phase, LoadPhase::Ready);
                dlg.SendMessage({MessageKind::Timer, 2});
                PostMessageW(backend.Window(), WM_COMMAND, ID_FILE_EXIT, 0);
            });
        });
    });
    EXPECT_EQ(dlg.RunModalLoop(), 0);
    EXPECT_TRUE(dlg.commandLineRead);
    EXPECT_EQ(dlg.startRequests, 1);
    EXPECT_EQ(dlg.unattended, 0);
}

// During a load the close box, Alt+F4 and WM_CLOSE are refused with the system's refusal sound,
// the window's texts as the load has them; in Ready the close box ends the window, silently.
TEST_F(MainWindow, TheCloseBoxEndsTheWindowInReadyAloneAndIsRefusedWithASoundOtherwise) {
    int sounds = 0;
    backend.SetRefusalSound([&] { ++sounds; });
    dlg.ShowPhase(1);
    const std::string status = backend.Text(IDC_STATUS);
    Later(50, [&] {
        // Two requests, so exactly two sounds. By default SC_CLOSE goes on to send a WM_CLOSE; if
        // the dialog let that happen after refusing, the count would be 3.
        PostMessageW(backend.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageW(backend.Window(), WM_CLOSE, 0, 0);
        Later(50, [&] {
            EXPECT_FALSE(backend.Ended());
            EXPECT_EQ(sounds, 2);
            EXPECT_EQ(backend.Text(IDC_STATUS), status);
            dlg.ShowPhase(0);
            // Idle again: the same message now ends the loop with the cancel result, and the count
            // stays at 2.
            PostMessageW(backend.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
        });
    });
    EXPECT_EQ(dlg.RunModalLoop(), kIdCancel);
    EXPECT_EQ(sounds, 2);
}

// A dialog's messages as the backend delivers them, key-downs through the filter.
class Recorder : public DialogEvents {
public:
    // True tells the backend that the key is dealt with, so a dialog under this recorder does not
    // get to act on it.
    bool FilterKeyDown(unsigned key) override {
        keys.push_back(key);
        return true;
    }
    void Deliver(const Message& message) override {
        // Recorded before the callback runs, so the message on which a callback ends the dialog is
        // already in the list.
        messages.push_back(message);
        if (onMessage) onMessage(message);
    }
    std::vector<unsigned> keys;
    std::vector<Message> messages;
    std::function<void(const Message&)> onMessage;
};

// message and wParam are what is posted to the window, kind and delivered what the dialog must
// get. For BM_CLICK, wParam is the id of the button to click instead.
struct Delivery {
    const char* name;
    UINT message;
    WPARAM wParam;
    MessageKind kind;
    std::uintptr_t delivered;
};

void PrintTo(const Delivery& d, std::ostream* out) { *out << d.name; }

class DialogMessage : public ::testing::TestWithParam<Delivery> {};

TEST_P(DialogMessage, ReachesTheDialogAsItsKind) {
    const auto& param = GetParam();
    Recorder events;
    Win32Backend backend;
    backend.Create(*FindDialog(IDD_BOOTLOADER_DIALOG), events);
    backend.AppendSystemMenuItem(IDM_ABOUTBOX, "About");
    events.onMessage = [&](const Message& message) {
        // Either the expected kind or the guard timer ends the loop, with the same result; after
        // the guard the last message is a Timer, which is what fails the test.
        if (message.kind == param.kind ||
            (message.kind == MessageKind::Timer && message.wParam == 99)) {
            backend.EndDialog(kIdOk);
        }
    };
    if (param.message == BM_CLICK) {
        // A disabled button does not answer BM_CLICK, so it is enabled whatever the template says.
        // The click goes to the button, which then notifies the dialog itself.
        EnableWindow(GetDlgItem(backend.Window(), static_cast<int>(param.wParam)), TRUE);
        PostMessageW(GetDlgItem(backend.Window(), static_cast<int>(param.wParam)), BM_CLICK, 0, 0);
    } else {
        // An lParam of 0 and a zero upper half of wParam mark a WM_COMMAND as coming from a menu
        // and not from a control.
        PostMessageW(backend.Window(), param.message, param.wParam, 0);
    }
    backend.SetTimer(99, 3000);  // ends a test whose message never comes
    EXPECT_EQ(backend.RunModal(), kIdOk);
    ASSERT_FALSE(events.messages.empty());
    EXPECT_EQ(events.messages.back().kind, param.kind);
    EXPECT_EQ(events.messages.back().wParam, param.delivered);
    backend.DestroyWindow();
}

// A menu entry and a button both reach the window as WM_COMMAND but must be told apart as Command
// and Clicked. The close box and WM_CLOSE stay apart likewise, as SysCommand and Close.
INSTANTIATE_TEST_SUITE_P(Kinds, DialogMessage,
                         ::testing::Values(Delivery{"MenuCommand", WM_COMMAND, ID_HELP_ABOUT,
                                                    MessageKind::Command, ID_HELP_ABOUT},
                                           Delivery{"ButtonClick", BM_CLICK, IDC_START,
                                                    MessageKind::Clicked, IDC_START},
                                           Delivery{"CloseBox", WM_SYSCOMMAND, SC_CLOSE,
                                                    MessageKind::SysCommand, SC_CLOSE},
                                           Delivery{"SystemMenuItem", WM_SYSCOMMAND, IDM_ABOUTBOX,
                                                    MessageKind::SysCommand, IDM_ABOUTBOX},
                                           Delivery{"Close", WM_CLOSE, 0, MessageKind::Close, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DialogTimers, TickByIdUntilKilled) {
    Recorder events;
    Win32Backend backend;
    backend.Create(*FindDialog(IDD_ABOUTBOX), events);
    int ticksOfFive = 0;
    events.onMessage = [&](const Message& message) {
        if (message.kind != MessageKind::Timer) return;
        // Killed from inside its own third tick. The id is tested first, so ticks of other timers
        // do not raise the count.
        if (message.wParam == 5 && ++ticksOfFive == 3) backend.KillTimer(5);
        if (message.wParam == 7) backend.EndDialog(kIdOk);
    };
    backend.SetTimer(5, 20);
    backend.SetTimer(6, 20);
    backend.KillTimer(6);
    // At 20 ms, timer 5 would tick many more times within 400 ms, so a kill without effect would
    // show in the list. Timer 6 is killed before the loop starts and must not appear.
    backend.SetTimer(7, 400);
    backend.RunModal();
    std::vector<std::uintptr_t> ids;
    for (const auto& message : events.messages) {
        if (message.kind == MessageKind::Timer) ids.push_back(message.wParam);
    }
    EXPECT_EQ(ids, (std::vector<std::uintptr_t>{5, 5, 5, 7}));
}

TEST(DialogKeys, KeyDownsAtTheDialogGoThroughTheFilterFirst) {
    Recorder events;
    Win32Backend backend;
    backend.Create(*FindDialog(IDD_ABOUTBOX), events);
    backend.SetFocus(kIdOk);
    // Two keys go to the OK button and one to the dialog window itself; the filter has to see all
    // three, including a letter that is no dialog key.
    PostMessageW(GetDlgItem(backend.Window(), kIdOk), WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(GetDlgItem(backend.Window(), kIdOk), WM_KEYDOWN, 'A', 1);
    PostMessageW(backend.Window(), WM_KEYDOWN, VK_ESCAPE, 1);
    // Posted keys are handled before the tick, so the loop ends after all three. The timer is
    // needed because the filter swallows Enter and Escape, which would otherwise end it.
    backend.SetTimer(1, 200);
    events.onMessage = [&](const Message& message) {
        if (message.kind == MessageKind::Timer) backend.EndDialog(kIdCancel);
    };
    backend.RunModal();
    EXPECT_EQ(events.keys, (std::vector<unsigned>{VK_RETURN, 'A', VK_ESCAPE}));
    // All three were swallowed: Enter did not click OK, Escape sent no IDCANCEL.
    for (const auto& message : events.messages) {
        EXPECT_TRUE(message.kind == MessageKind::Timer || message.kind == MessageKind::Paint)
            << static_cast<int>(message.kind);
    }
}

TEST(MessageBoxes, ShowCaptionTextAndIconOwnedByTheDialog) {
    Recorder events;
    Win32Backend backend;
    backend.Create(*FindDialog(IDD_BOOTLOADER_DIALOG), events);
    std::string caption, text;
    HWND owner = nullptr;
    // MessageBox() does not return until it is answered, so the checks run as a timer step inside
    // the box's own loop.
    Later(300, [&] {
        // #32770 is the window class of the system's dialogs and message boxes alike, so the
        // caption is what tells this box from other dialogs.
        HWND box = FindWindowW(L"#32770", L"Vantrel Bootloader Test");
        ASSERT_NE(box, nullptr);
        caption = TextOf(box);
        // The message stands in the control with the id 0xFFFF. It is read before the box is
        // answered, as answering closes it.
        text = TextOf(GetDlgItem(box, 0xFFFF));
        owner = GetWindow(box, GW_OWNER);
        AnswerOpenMessageBoxes();
    });
    EXPECT_EQ(backend.MessageBox({"Vantrel Bootloader Test", "Bootload Completed\n\nAll files sent",
                                  MessageBoxIcon::Information}),
              kIdOk);
    EXPECT_EQ(caption, "Vantrel Bootloader Test");
    EXPECT_EQ(text, "Bootload Completed\n\nAll files sent");
    EXPECT_EQ(owner, backend.Window());
}

// The cause below the text, after a blank line: what the window shows of a failed load.
TEST(MessageBoxes, ShowTheDetailBelowTheText) {
    Recorder events;
    Win32Backend backend;
    backend.Create(*FindDialog(IDD_BOOTLOADER_DIALOG), events);
    std::string text;
    Later(300, [&] {
        HWND box = FindWindowW(L"#32770", L"Vantrel Bootloader Test");
        ASSERT_NE(box, nullptr);
        text = TextOf(GetDlgItem(box, 0xFFFF));
        AnswerOpenMessageBoxes();
    });
    // The fourth field is the detail, which the box adds behind a blank line; the box in the test
    // above is given none and shows its text alone.
    backend.MessageBox({"Vantrel Bootloader Test", "COM Port Error - ABORTED (COM port open error)",
                        MessageBoxIcon::Warning, "COM8: no such device"});
    EXPECT_EQ(text, "COM Port Error - ABORTED (COM port open error)\n\nCOM8: no such device");
}

// A stop request from the console, while a message box is open over the About box over the
// main window: the box is answered, then every dialog ends.
TEST(StopRequest, AnswersTheBoxAndEndsEveryDialog) {
    std::string problem;
    auto platform = MakeWin32Platform(problem);
    ASSERT_NE(platform, nullptr) << problem;
    // Makes MessageBox() of the base class callable from the test and takes over the base's
    // constructors.
    class Dialog : public CDialogEx {
    public:
        using CDialogEx::CDialogEx;
        using CDialogEx::MessageBox;
    };
    Dialog main(*FindDialog(IDD_BOOTLOADER_DIALOG));
    Dialog about(*FindDialog(IDD_ABOUTBOX));
    auto mainBackend = platform->CreateBackend();
    auto aboutBackend = platform->CreateBackend();
    main.Create(*mainBackend);
    int boxAnswer = 0;
    int aboutResult = 0;
    // The loops nest: the main window's loop runs this step, the About box's loop the inner one,
    // and the message box a third. They can only return from the inside out, so each result is set
    // before the main loop ends.
    Later(50, [&] {
        about.Create(*aboutBackend);
        Later(50, [&] {
            // The system calls a console handler on a thread of its own, hence the second thread.
            // The join holds up the thread of the dialogs, so OnConsoleEvent() has to hand the
            // request over and return; waiting there for the dialogs to end would block for good.
            Later(200, [] { std::thread([] { OnConsoleEvent(CTRL_C_EVENT); }).join(); });
            boxAnswer = about.MessageBox("open while the request comes", "Vantrel Bootloader",
                                         MessageBoxIcon::Warning);
        });
        aboutResult = about.RunModalLoop();
    });
    EXPECT_EQ(main.RunModalLoop(), kIdCancel);
    EXPECT_EQ(aboutResult, kIdCancel);
    // The box ends as if its OK button had been pressed, while the two dialogs end as cancelled.
    EXPECT_EQ(boxAnswer, kIdOk);
    about.DestroyWindow();
    main.DestroyWindow();
}

}  // namespace
}  // namespace vantrel
