// The station's window on Win32, drawn from a model that the test scripts, read back through
// the list view's own messages and its drawing.
#include "platform/win32/dialogs/station_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/console_events.h"
#include "platform/win32/system_text.h"
#include "res/resource.h"
#include "res/resources.h"
#include "station/station_window_choice.h"
#include "support/contrast.h"
#include "support/scripted_table_model.h"

namespace vantrel::platform {
namespace {

using dialog::TableRow;
using dialog::TableTone;

using ScriptedModel = test::ScriptedTableModel;
// The tests take both column numbers from the model, so the two cannot disagree. Loops that run up
// to kOutcome rely on it being the last column.
constexpr int kProgress = ScriptedModel::kProgress;
constexpr int kOutcome = ScriptedModel::kOutcome;

// The length comes without the terminating null, so the buffer has one character more, and the
// count that GetWindowTextW returns then cuts the string to what was copied: "Vantrel Station"
// needs 16 characters and ends as 15. A window without text gives an empty string.
std::string WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

// Asks the list itself, not the model, so a cell that was never passed on shows up as a
// difference. Texts are cut at 511 characters, and the zeroed buffer gives an empty string where
// the list copies nothing.
std::string Cell(HWND list, int row, int column) {
    wchar_t text[512] = L"";
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return Utf8(text);
}

// The width of the bare string in the list's current font. It leaves out the margin that a cell
// has around its text, so a column that fits must be wider than this, not just equal.
int TextWidth(HWND list, const std::string& text) {
    const std::wstring wide = Utf16(text);
    return static_cast<int>(
        SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

// The number of columns comes from the header control, so an extra or missing column changes the
// length of the result and fails a comparison with the model's headers.
std::vector<std::string> Headers(HWND list) {
    std::vector<std::string> headers;
    const int columns = Header_GetItemCount(ListView_GetHeader(list));
    for (int c = 0; c < columns; ++c) {
        wchar_t text[256] = L"";
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = text;
        column.cchTextMax = 256;
        SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(c),
                     reinterpret_cast<LPARAM>(&column));
        headers.push_back(Utf8(text));
    }
    return headers;
}

// The control's client area as it draws itself, in 0xRRGGBB.
struct Picture {
    int width = 0;
    std::vector<std::uint32_t> pixels;
    // Pixels lie row by row from the top: in a picture 100 wide, (3, 2) is element 203. The mask
    // drops the fourth byte, which carries no colour in a 32-bit BI_RGB bitmap and could otherwise
    // make equal colours differ.
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y * width + x)] & 0xffffff;
    }
};

// Has the control draw itself into a bitmap in memory, so what covers the window on the screen has
// no effect. The pixels have the control's client coordinates, the same that CellRect gives for
// the list.
Picture Print(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = client.right;
    // A negative height puts the top row first in memory, which Picture::at counts on. At 32 bits
    // a pixel the rows have no padding either, so width times height values are the whole picture.
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc),
                 PRF_CLIENT | PRF_ERASEBKGND);
    // GDI may still hold drawing calls in a batch; the bits of a DIB section may be read directly
    // only after a flush.
    GdiFlush();
    Picture picture;
    picture.width = client.right;
    const auto* start = static_cast<const std::uint32_t*>(bits);
    // Copied here because the bits belong to the bitmap and go with it below.
    picture.pixels.assign(start, start + client.right * client.bottom);
    // A bitmap cannot be deleted properly while it is selected into a device context, so the
    // previous one goes back first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return picture;
}

// The colour that most pixels of a cell have.
std::uint32_t GroundOf(const Picture& picture, const RECT& cell) {
    // Text covers fewer pixels than the ground behind it, so the commonest colour is the ground.
    // One pixel is left out at each edge, and the right side stops at the picture's width. The
    // cell must be in view and have an inside, as the largest count is taken from a map that may
    // not be empty.
    std::map<std::uint32_t, int> counts;
    for (int y = cell.top + 1; y < cell.bottom - 1; ++y) {
        for (int x = cell.left + 1; x < std::min<int>(cell.right, picture.width) - 1; ++x) {
            ++counts[picture.at(x, y)];
        }
    }
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

RECT CellRect(HWND list, int row, int column) {
    RECT cell{};
    // A row's first cell alone is its label; its bounds are the whole row.
    ListView_GetSubItemRect(list, row, column, column == 0 ? LVIR_LABEL : LVIR_BOUNDS, &cell);
    return cell;
}

// Handles the window's messages for up to `milliseconds`, until `done` holds.
bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds) {
    // The condition is tested before the clock and before any message, so one that already holds
    // returns true without handling anything. After the deadline the result is false.
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!done()) {
        if (GetTickCount64() >= end) return false;
        // Waits for a message, but for 20 ms at most, so that the condition and the deadline are
        // looked at again even when the queue stays quiet.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// Runs `step` once, `delayMs` from now, in whichever message loop runs then (a message box's).
std::function<void()> laterStep;
void Later(int delayMs, std::function<void()> step) {
    // There is one slot: a second call before the first step has run replaces that step. It is a
    // global because a timer callback is a plain function pointer and cannot capture anything.
    laterStep = std::move(step);
    SetTimer(nullptr, 0, static_cast<UINT>(delayMs), [](HWND, UINT, UINT_PTR id, DWORD) {
        // A timer repeats until it is killed. It goes first, since the step may run a message loop
        // of its own in which the timer would fire again.
        KillTimer(nullptr, id);
        // The slot is emptied before the step runs, so the step may call Later itself, and an
        // empty slot tells CloseAnswering that nothing is still to come.
        auto run = std::move(laterStep);
        laterStep = nullptr;
        if (run) run();
    });
}

// The message box that `owner` waits for, if one is open.
HWND BoxOwnedBy(HWND owner) {
    // The callback gets a single value, so the owner to look for and the box found travel together
    // behind one pointer.
    struct Search {
        HWND owner;
        HWND box;
    } search{owner, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) {
            auto& s = *reinterpret_cast<Search*>(data);
            wchar_t windowClass[16] = {};
            GetClassNameW(window, windowClass, 16);
            // #32770 is the system's window class for dialogs, message boxes among them. The owner
            // is compared too, so a dialog that belongs to another window does not count.
            if (std::wstring_view(windowClass) == L"#32770" &&
                GetWindow(window, GW_OWNER) == s.owner) {
                s.box = window;
                // FALSE ends the enumeration at the first match; with no match the box stays null.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.box;
}

// What the close's question box shows.
struct Question {
    std::string title;
    std::string text;  // its static texts, joined
    std::vector<int> buttons;
    int defaultButton = 0;
    bool windowVisible = false;
};

// Must run while the box is open, from a step inside its message loop. Whether the owner is
// visible is noted at that same moment, since it may change once the answer is given.
Question Read(HWND box, HWND owner) {
    Question question;
    question.title = WindowText(box);
    question.windowVisible = IsWindowVisible(owner) != FALSE;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t windowClass[16] = {};
        GetClassNameW(child, windowClass, 16);
        const std::wstring_view kind(windowClass);
        // The box's icon is a static control too, but has no text, so it adds nothing.
        if (kind == L"Static" && !WindowText(child).empty()) question.text += WindowText(child);
        if (kind != L"Button") continue;
        const int id = GetDlgCtrlID(child);
        question.buttons.push_back(id);
        // The low four bits of a button's style are its type; the other bits are flags and would
        // spoil the comparison.
        if ((GetWindowLongW(child, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON)
            question.defaultButton = id;
    }
    return question;
}

// Gives each test a shown window over a model of its own. A test changes the model's fields, calls
// Refresh or lets messages run, and reads the result back from the controls.
class StationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window =
            std::make_unique<StationWindow>("Vantrel Station", res::FindIcon(res::IDR_MAINFRAME));
        // Attached before the window is shown, so that its first drawing already has the model's
        // rows.
        window->Attach(model);
        ShowWindow(window->Window(), SW_SHOW);
        UpdateWindow(window->Window());
    }

    HWND List() const { return window->List(); }
    // The first row's progress cell as the list draws it after a reading, pixel by pixel.
    std::vector<std::uint32_t> FirstProgressCell() const {
        // Takes a new reading first, so a change made to the model just before the call is in the
        // picture.
        window->Refresh();
        const Picture picture = Print(List());
        const RECT cell = CellRect(List(), 0, kProgress);
        std::vector<std::uint32_t> pixels;
        for (int y = cell.top; y < cell.bottom; ++y) {
            for (int x = cell.left; x < cell.right; ++x) pixels.push_back(picture.at(x, y));
        }
        return pixels;
    }
    // Sent, not posted: the call returns when the window has dealt with the close, which includes
    // the whole time that a question box is open.
    void Close() const { SendMessageW(window->Window(), WM_CLOSE, 0, 0); }
    // Closes the window, answering its question (if one comes) with `answer` (IDYES, IDNO) once
    // `meanwhile` has run while the box is open.
    std::optional<Question> CloseAnswering(int answer, std::function<void()> meanwhile = {}) {
        std::optional<Question> asked;
        // Set up before the close, because Close does not return while the box is open; the timer
        // fires inside the box's own message loop. The step refers to locals of this function,
        // which is why the function waits for the slot to empty before it returns.
        Later(50, [&] {
            const HWND box = BoxOwnedBy(window->Window());
            if (box == nullptr) return;
            asked = Read(box, window->Window());
            if (meanwhile) meanwhile();
            // What ran meanwhile may have ended the window and its box, and then there is nothing
            // left to answer.
            if (IsWindow(box)) {
                // Posted in the form of a button's click, so the box handles it in its own loop
                // after this timer callback has returned.
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
            }
        });
        Close();
        // Without a question the step is still to come: it finds no box.
        PumpUntil([] { return !laterStep; }, 1000);
        return asked;
    }
    bool Visible() const { return IsWindowVisible(window->Window()) != FALSE; }

    // Declared before the window, so it is destroyed after it: the window goes on reading the
    // attached model and must not outlive it.
    ScriptedModel model;
    std::unique_ptr<StationWindow> window;
};

TEST_F(StationWindowTest, ShowsTheTitleIconHeadersARowPerPortAndTheStatusLine) {
    EXPECT_EQ(WindowText(window->Window()), "Vantrel Station");
    EXPECT_EQ(Headers(List()), model.headers());
    ASSERT_EQ(ListView_GetItemCount(List()), 2);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) EXPECT_EQ(Cell(List(), r, c), model.rowsNow[r].cells[c]);
    }
    EXPECT_EQ(WindowText(window->StatusLine()), "2 loads running");

    // The program's icon, at the system's two sizes.
    for (const auto& [kind, metric] : {std::pair{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}}) {
        // WM_GETICON returns a handle that the window keeps, so it is not destroyed here.
        auto icon = reinterpret_cast<HICON>(SendMessageW(window->Window(), WM_GETICON, kind, 0));
        ASSERT_NE(icon, nullptr) << kind;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP colour{};
        GetObjectW(info.hbmColor, sizeof(colour), &colour);
        // The full system size is asked for up to 32 pixels: where the system wants 48, an icon of
        // 32 passes, and where it wants 16, 16 is enough.
        EXPECT_GE(colour.bmWidth, std::min(GetSystemMetrics(metric), 32)) << kind;
        // GetIconInfo makes copies of both bitmaps, and the caller has to delete them.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

TEST_F(StationWindowTest, EachRefreshShowsTheModelAsItIsThen) {
    model.rowsNow[0].cells[2] = "4 / 7 BT_K6M_03.AXF";
    model.rowsNow[1].cells[kOutcome] = "Timeout while erasing";
    model.rowsNow[1].tone = TableTone::Failed;
    // A row that the list has not had before, with text outside ASCII, so that adding a row and
    // the conversion to UTF-16 and back are tested together.
    model.rowsNow.push_back({{"COM3", "Ωmega", "", "", "", "connecting"}, 0});
    model.statusNow = "2 loads running\nCOM2: Timeout while erasing";
    window->Refresh();

    ASSERT_EQ(ListView_GetItemCount(List()), 3);
    EXPECT_EQ(Cell(List(), 0, 2), "4 / 7 BT_K6M_03.AXF");
    EXPECT_EQ(Cell(List(), 1, kOutcome), "Timeout while erasing");
    EXPECT_EQ(Cell(List(), 2, 0), "COM3");
    EXPECT_EQ(Cell(List(), 2, 1), "Ωmega");
    EXPECT_EQ(Cell(List(), 2, kOutcome), "connecting");
    // The model separates lines with \n alone; the control holds them as \r\n.
    EXPECT_EQ(WindowText(window->StatusLine()), "2 loads running\r\nCOM2: Timeout while erasing");

    // Fewer rows, and a cell emptied.
    model.rowsNow.pop_back();
    // An emptied text must replace the old one in the list and not be passed over as nothing to
    // show.
    model.rowsNow[0].cells[2] = "";
    window->Refresh();
    ASSERT_EQ(ListView_GetItemCount(List()), 2);
    EXPECT_EQ(Cell(List(), 0, 2), "");
}

TEST_F(StationWindowTest, TheWindowReadsTheModelByItselfWhileItRuns) {
    model.rowsNow[0].cells[kOutcome] = "completed";
    model.statusNow = "1 load running";
    // Refresh is not called: the new text can arrive only through the messages that PumpUntil
    // dispatches, within a second.
    EXPECT_TRUE(PumpUntil([&] { return Cell(List(), 0, kOutcome) == "completed"; }, 1000));
    EXPECT_EQ(WindowText(window->StatusLine()), "1 load running");
}

TEST_F(StationWindowTest, ProgressCellsAreDrawnAsBarsFilledToTheirValue) {
    // Changes the value but not the cell's text, so a difference between two pictures comes from
    // the bar.
    auto drawn = [&](int percent) {
        model.rowsNow[0].percent = percent;
        return FirstProgressCell();
    };
    auto pixelsChanged = [](const std::vector<std::uint32_t>& a,
                            const std::vector<std::uint32_t>& b) {
        int changed = 0;
        for (std::size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
        return changed;
    };
    const auto empty = drawn(0);
    const auto half = drawn(50);
    const auto full = drawn(100);
    // pixelsChanged walks both pictures by the size of the first, so they must be equally large
    // before they are compared.
    ASSERT_EQ(empty.size(), full.size());
    EXPECT_GT(pixelsChanged(empty, half), 0);
    // The bar at 100 must differ from the empty one in more pixels than the bar at 50 does, which
    // holds for a fill that grows with the value, whatever its colours.
    EXPECT_GT(pixelsChanged(empty, full), pixelsChanged(empty, half));
    EXPECT_EQ(pixelsChanged(drawn(50), half), 0) << "the same value draws the same bar";
}

TEST_F(StationWindowTest, OutcomesAreColouredGreenAndRedAndNothingElseIs) {
    model.rowsNow[0].cells[kOutcome] = "completed";
    model.rowsNow[0].tone = TableTone::Completed;
    model.rowsNow[1].cells[kOutcome] = "Checksum error";
    model.rowsNow[1].tone = TableTone::Failed;
    model.rowsNow.push_back({{"COM3", "", "", "", "", "writing"}, 0});
    window->Refresh();
    const Picture picture = Print(List());

    // Splits 0xRRGGBB into red, green and blue: 0x20A040 gives 32, 160 and 64.
    auto channels = [](std::uint32_t colour) {
        return std::vector<int>{static_cast<int>(colour >> 16),
                                static_cast<int>((colour >> 8) & 0xff),
                                static_cast<int>(colour & 0xff)};
    };
    const auto green = channels(GroundOf(picture, CellRect(List(), 0, kOutcome)));
    const auto red = channels(GroundOf(picture, CellRect(List(), 1, kOutcome)));
    // The tests ask which channel is strongest and not for exact colours, so a shade may change as
    // long as it stays green or red.
    EXPECT_GT(green[1], green[0]);
    EXPECT_GT(green[1], green[2]);
    EXPECT_GT(red[0], red[1]);
    EXPECT_GT(red[0], red[2]);

    // The running row's outcome, and every other cell but the bars, on the list's own ground.
    const std::uint32_t window_ground = GetSysColor(COLOR_WINDOW);
    // A COLORREF has red in its lowest byte, a Picture has it in its highest, so the two are
    // swapped: 0xF0E0D0 from the system becomes 0xD0E0F0.
    const std::uint32_t plain =
        ((window_ground & 0xff) << 16) | (window_ground & 0xff00) | ((window_ground >> 16) & 0xff);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 6; ++c) {
            if ((c == kOutcome && r < 2) || c == kProgress) continue;
            EXPECT_EQ(GroundOf(picture, CellRect(List(), r, c)), plain) << r << ',' << c;
        }
    }
}

// The columns are sized once, for every text the model says they may show, and the window opens
// centred on the work area: a long outcome that comes later fits the column it finds, and the
// window keeps its width.
TEST(StationWindowColumnsTest, AreSizedOnceForTheWidestTextsTheyMayShowAndTheWindowCentred) {
    ScriptedModel model;
    const std::string longOutcome = "COM Port Error - ABORTED (COM port open error)";
    // Set before Attach, since the widths are settled from these texts and do not follow the rows
    // later.
    model.columnTextsNow = {
        {"COM256"}, {"rev 02 Revision02"}, {"7 / 7 STAGEONE_03.AXF"},
        {"100%"},   {"00:99:00"},          {"Bootload Error - ABORTED", longOutcome}};
    StationWindow window("Vantrel Station", nullptr);
    window.Attach(model);
    ShowWindow(window.Window(), SW_SHOW);

    RECT frame{};
    GetWindowRect(window.Window(), &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window.Window(), MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    // The margins on both sides may differ by one pixel, because an odd remainder cannot be
    // halved: 1001 spare pixels split into 500 and 501.
    EXPECT_LE(std::abs((frame.left - work.left) - (work.right - frame.right)), 1);
    EXPECT_LE(std::abs((frame.top - work.top) - (work.bottom - frame.bottom)), 1);

    std::vector<int> widths;
    for (int c = 0; c < 6; ++c) widths.push_back(ListView_GetColumnWidth(window.List(), c));
    for (std::size_t c = 0; c < model.columnTextsNow.size(); ++c) {
        for (const auto& text : model.columnTextsNow[c]) {
            EXPECT_GT(widths[c], TextWidth(window.List(), text)) << text;
        }
    }

    // The widest texts now really appear in the row, and neither the window nor a column may move
    // because of them.
    model.rowsNow[0].cells = {"COM256", "rev 02 Revision02", "7 / 7 STAGEONE_03.AXF", "100%",
                              "",       longOutcome};
    model.rowsNow[0].tone = TableTone::Failed;
    window.Refresh();
    RECT after{};
    GetWindowRect(window.Window(), &after);
    EXPECT_EQ(after.right - after.left, frame.right - frame.left);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(ListView_GetColumnWidth(window.List(), c), widths[static_cast<std::size_t>(c)])
            << c;
    }
    // Every column is within the list, without scrolling sideways.
    RECT list{};
    // The client area leaves out borders and a vertical scroll bar, so this is the width that the
    // columns really have.
    GetClientRect(window.List(), &list);
    int columns = 0;
    for (int c = 0; c < 6; ++c) columns += ListView_GetColumnWidth(window.List(), c);
    EXPECT_LE(columns, list.right);
}

// The percentage stands beside the bar, not on it: its pixels are the same whatever the bar's
// fill, and it is drawn in the list's text colour on the list's ground.
TEST_F(StationWindowTest, ThePercentageIsDrawnBesideTheBarReadably) {
    // Sets value and text separately, though they disagree, so that the effect of the bar and that
    // of the text can be told apart.
    auto drawn = [&](int percent, const std::string& text) {
        model.rowsNow[0].percent = percent;
        model.rowsNow[0].cells[kProgress] = text;
        return FirstProgressCell();
    };
    const auto bare = drawn(0, "");
    const auto empty = drawn(0, "88%");
    const auto full = drawn(100, "88%");
    ASSERT_EQ(bare.size(), full.size());
    const COLORREF ground = GetSysColor(COLOR_WINDOW);
    const test::Rgb groundRgb{GetRValue(ground), GetGValue(ground), GetBValue(ground)};
    int textPixels = 0;
    int crossed = 0;  // text pixels that the bar's fill changes
    double strongest = 0;
    for (std::size_t i = 0; i < bare.size(); ++i) {
        // Bare and empty have the same bar at 0 and differ only in the text, so a pixel that
        // differs between them belongs to the percentage.
        if (empty[i] == bare[i]) continue;
        ++textPixels;
        // With the same text but a full bar, a text pixel that changes means that the fill reaches
        // under the text.
        crossed += full[i] != empty[i];
        const test::Rgb pixel{static_cast<int>(empty[i] >> 16),
                              static_cast<int>((empty[i] >> 8) & 0xff),
                              static_cast<int>(empty[i] & 0xff)};
        // The smoothed edges of letters blend into the ground and have little contrast, so the
        // strongest pixel stands for the colour of the text.
        strongest = std::max(strongest, test::Contrast(pixel, groundRgb));
    }
    EXPECT_GT(textPixels, 0);
    EXPECT_EQ(crossed, 0);
    EXPECT_GE(strongest, 4.5);
}

TEST_F(StationWindowTest, ClosingWhileLoadsRunAsksFirstAndNoKeepsThemRunning) {
    const auto question = CloseAnswering(IDNO);
    ASSERT_TRUE(question.has_value()) << "no question was put";
    EXPECT_EQ(question->title, "Vantrel Station");
    EXPECT_EQ(question->text, "Stop 2 loads in progress?");
    EXPECT_THAT(question->buttons, ::testing::UnorderedElementsAre(IDYES, IDNO));
    // No is the default, so pressing Enter without reading leaves the loads running.
    EXPECT_EQ(question->defaultButton, IDNO);
    EXPECT_TRUE(question->windowVisible);
    EXPECT_EQ(model.stops, 0);
    EXPECT_FALSE(window->Ended());
    EXPECT_TRUE(Visible());
}

TEST_F(StationWindowTest, ClosingWhileLoadsRunStopsThemOnYesAndTheWindowEndsOnceTheyHaveEnded) {
    ASSERT_TRUE(CloseAnswering(IDYES).has_value());
    EXPECT_EQ(model.stops, 1);
    EXPECT_TRUE(Visible());
    EXPECT_FALSE(window->Ended());

    // Loads take their time to stop: the window stays, and a second close asks nothing twice.
    EXPECT_FALSE(CloseAnswering(IDYES).has_value());
    window->Refresh();
    EXPECT_EQ(model.stops, 1);
    EXPECT_TRUE(Visible());
    EXPECT_FALSE(window->Ended());

    model.finishedNow = true;
    model.rowsNow[0].cells[kOutcome] = "aborted";
    // The reading that finds the loads finished after a requested stop ends the window; no second
    // close is needed.
    window->Refresh();
    EXPECT_TRUE(window->Ended());
    EXPECT_FALSE(Visible());
    // The list still exists after the window has ended, and its last reading includes the final
    // outcome.
    EXPECT_EQ(Cell(List(), 0, kOutcome), "aborted");
}

TEST_F(StationWindowTest, OnceEveryLoadHasEndedTheWindowWaitsForTheOperatorThenClosesAtOnce) {
    model.finishedNow = true;
    window->Refresh();
    // A second reading of the finished state must not end the window either, since nobody has
    // asked for that yet.
    window->Refresh();
    EXPECT_FALSE(window->Ended());
    EXPECT_TRUE(Visible());

    // No step is waiting to answer a box here: if a question came, the call would stay in the
    // box's loop.
    Close();
    EXPECT_TRUE(window->Ended());
    EXPECT_FALSE(Visible());
    EXPECT_EQ(model.stops, 0);
}

// A console event while the question is open stops the loads without the operator's answer;
// once they have ended, the window ends and takes its box with it.
TEST_F(StationWindowTest, AConsoleStopEventWhileTheQuestionIsOpenEndsWithoutTheAnswer) {
    // The step runs while the box is open, so these readings happen inside its message loop. The
    // prepared answer, No, is not posted if the box has gone by then.
    const auto question = CloseAnswering(IDNO, [&] {
        ASSERT_TRUE(OnConsoleEvent(CTRL_C_EVENT));
        window->Refresh();
        EXPECT_EQ(model.stops, 1);
        model.finishedNow = true;
        window->Refresh();
    });
    ASSERT_TRUE(question.has_value());
    EXPECT_TRUE(window->Ended());
    EXPECT_EQ(BoxOwnedBy(window->Window()), nullptr);
    EXPECT_EQ(model.stops, 1);
}

TEST_F(StationWindowTest, AConsoleStopEventStopsTheLoadsAndEndsTheWindowOnceTheyHave) {
    ASSERT_TRUE(OnConsoleEvent(CTRL_C_EVENT));
    window->Refresh();
    // The second reading still sees the event's effect, and must not ask the model to stop again.
    window->Refresh();
    EXPECT_EQ(model.stops, 1);
    EXPECT_FALSE(window->Ended());

    model.finishedNow = true;
    window->Refresh();
    EXPECT_TRUE(window->Ended());
}

TEST_F(StationWindowTest, AConsoleStopEventAfterTheLoadsEndsTheWindowWithoutTheOperator) {
    model.finishedNow = true;
    window->Refresh();
    ASSERT_TRUE(OnConsoleEvent(CTRL_BREAK_EVENT));
    window->Refresh();
    EXPECT_TRUE(window->Ended());
    // There was nothing left to stop, so the event closes the window without asking the model to.
    EXPECT_EQ(model.stops, 0);
}

TEST_F(StationWindowTest, RunReturnsWhenTheLoadsStoppedByACloseHaveEnded) {
    model.finishedOnStop = true;
    // Posted and not sent: the close waits in the queue until Run's loop takes it, so the question
    // opens inside Run.
    PostMessageW(window->Window(), WM_CLOSE, 0, 0);
    // Fires in the box's loop, after the close has opened it.
    Later(100, [this] {
        if (const HWND box = BoxOwnedBy(window->Window()))
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, IDYES)));
    });
    window->Run();
    EXPECT_TRUE(window->Ended());
    EXPECT_EQ(model.stops, 1);
}

// A move to a monitor at 150 % (144 dpi): the font, the columns and the bars at that scale, the
// window in the place that the system suggests, at the size it suggests or more where the texts
// at that scale need it (a font does not grow exactly as its size); and back at 100 %, as before.
TEST_F(StationWindowTest, AChangeOfScaleSizesEverythingAnewWhereTheSystemSuggests) {
    struct Sizes {
        LONG font;
        std::vector<int> columns;  // all but the last, which takes the room that the others leave
        SIZE bar;
        RECT frame;
    };
    auto measure = [&] {
        Sizes sizes{};
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(List(), WM_GETFONT, 0, 0)), sizeof(font),
                   &font);
        // A font's height is negative when it gives the character height without the leading, so
        // the sign is dropped before sizes are compared.
        sizes.font = std::abs(font.lfHeight);
        for (int c = 0; c < kOutcome; ++c) {
            sizes.columns.push_back(ListView_GetColumnWidth(List(), c));
        }
        const RECT bar = CellRect(List(), 0, kProgress);
        sizes.bar = {bar.right - bar.left, bar.bottom - bar.top};
        GetWindowRect(window->Window(), &sizes.frame);
        return sizes;
    };
    auto changeScale = [&](UINT dpi, RECT suggested) {
        // Both halves of the first parameter hold the new dpi, and the second points to the
        // suggested frame. The message is sent, so that the local rectangle still exists while the
        // window reads it.
        SendMessageW(window->Window(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
    };
    auto expectGrown = [](double before, double after, const char* what) {
        // Accepts ratios from 1.3 to 1.7, because pixel rounding and the font's own steps weigh
        // heavily on small sizes: a height of 13 that becomes 19 has grown by 1.46.
        EXPECT_NEAR(after / before, 1.5, 0.2) << what << ": " << before << " -> " << after;
    };

    // The growth of one half expected below takes the window to start at 96 dpi, which is 100 %.
    const Sizes before = measure();
    const RECT& frame = before.frame;
    // Moved by 40 and 30 pixels, so that a window that merely stayed in place fails: a frame 800
    // wide at 100 becomes one 1200 wide at 140.
    const RECT suggested{frame.left + 40, frame.top + 30,
                         frame.left + 40 + (frame.right - frame.left) * 3 / 2,
                         frame.top + 30 + (frame.bottom - frame.top) * 3 / 2};
    changeScale(144, suggested);
    const Sizes at150 = measure();
    expectGrown(before.font, at150.font, "font height");
    for (int c = 0; c < kOutcome; ++c) {
        expectGrown(before.columns[c], at150.columns[c], ("column " + std::to_string(c)).c_str());
    }
    expectGrown(before.bar.cx, at150.bar.cx, "bar width");
    expectGrown(before.bar.cy, at150.bar.cy, "bar height");
    EXPECT_EQ(at150.frame.left, suggested.left);
    EXPECT_EQ(at150.frame.top, suggested.top);
    EXPECT_GE(at150.frame.right, suggested.right);
    EXPECT_GE(at150.frame.bottom, suggested.bottom);
    expectGrown(frame.right - frame.left, at150.frame.right - at150.frame.left, "window width");
    expectGrown(frame.bottom - frame.top, at150.frame.bottom - at150.frame.top, "window height");

    // The next readings keep that size: the texts need no more room than they had.
    window->Refresh();
    window->Refresh();
    RECT refreshed{};
    GetWindowRect(window->Window(), &refreshed);
    EXPECT_EQ(refreshed.right - refreshed.left, at150.frame.right - at150.frame.left);
    EXPECT_EQ(refreshed.bottom - refreshed.top, at150.frame.bottom - at150.frame.top);

    changeScale(96, frame);
    const Sizes back = measure();
    // Exact this time, without the tolerance: going up and back must not leave rounding behind.
    EXPECT_EQ(back.font, before.font);
    EXPECT_EQ(back.columns, before.columns);
    EXPECT_EQ(back.bar.cy, before.bar.cy);
    EXPECT_EQ(back.frame.left, frame.left);
    EXPECT_EQ(back.frame.top, frame.top);
    EXPECT_EQ(back.frame.right, frame.right);
    EXPECT_EQ(back.frame.bottom, frame.bottom);
}

// How many rows the station has and which of them fail at the end.
struct SizeCase {
    const char* name;
    int rows;
    // Counted from 0, while ports count from 1: 33 is the row of COM34.
    int failed;
};

// GoogleTest finds this by its name and argument and prints the case's name instead of its raw
// bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class StationWindowSize : public ::testing::TestWithParam<SizeCase> {};

// The window opens tall enough for every row, up to the work area; once the loads have ended and
// the summary has its lines, the first failed row is in sight.
TEST_P(StationWindowSize, EveryRowFitsUpToTheScreenAndAFailedRowIsInSightAtTheEnd) {
    const SizeCase& c = GetParam();
    ScriptedModel model;
    model.rowsNow.clear();
    for (int r = 0; r < c.rows; ++r) {
        model.rowsNow.push_back({{"COM" + std::to_string(r + 1), "rev 02 / Revision02",
                                  "3 / 7 BT_K6M_02.AXF", "40%", "0:42", "writing"},
                                 40});
    }
    StationWindow window("Vantrel Station", nullptr);
    window.Attach(model);
    ShowWindow(window.Window(), SW_SHOW);

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame{};
    GetWindowRect(window.Window(), &frame);
    EXPECT_LE(frame.bottom - frame.top, work.bottom - work.top);
    // A window as tall as the work area may have been cut to it, and then the rows are not
    // expected to fit without scrolling.
    const bool fitsTheScreen = frame.bottom - frame.top < work.bottom - work.top;
    if (fitsTheScreen) {
        EXPECT_GE(ListView_GetCountPerPage(window.List()), c.rows);
    }

    // For 40 rows with index 33 failing this is "39 of 40 loads completed." and, on a second line,
    // COM34 with its error. The longer status text may take height from the list, which is why the
    // row's visibility is checked after it.
    std::string summary = std::to_string(c.rows - 1) + " of " + std::to_string(c.rows) +
                          " loads completed.\nCOM" + std::to_string(c.failed + 1) +
                          ": Bootload Erase Error - FAILED";
    model.rowsNow[static_cast<std::size_t>(c.failed)].cells[kOutcome] =
        "Bootload Erase Error - FAILED";
    model.rowsNow[static_cast<std::size_t>(c.failed)].tone = TableTone::Failed;
    model.statusNow = summary;
    model.finishedNow = true;
    window.Refresh();

    const int top = ListView_GetTopIndex(window.List());
    const int perPage = ListView_GetCountPerPage(window.List());
    EXPECT_LE(top, c.failed);
    // The rows in full view run from top up to, but not including, top + perPage. With 40 to a
    // page, row 59 of 60 is in sight once top is at least 20.
    EXPECT_LT(c.failed, top + perPage) << "the first failed row is out of sight";
    GetWindowRect(window.Window(), &frame);
    EXPECT_LE(frame.bottom - frame.top, work.bottom - work.top);
}

// The names become part of the tests' names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, StationWindowSize,
                         ::testing::Values(SizeCase{"FourRowsTheLastFailed", 4, 3},
                                           SizeCase{"FortyRowsOneFailedNearTheEnd", 40, 33},
                                           SizeCase{"SixtyRowsTheLastFailed", 60, 59}),
                         [](const auto& info) { return std::string(info.param.name); });

// The window unless VANTREL_HEADLESS=1, where the loads are shown on the console.
TEST(StationWindowChoiceTest, TheWindowUnlessHeadlessIsAsked) {
    struct Case {
        const char* headless;
        bool window;
    };
    for (const Case& c : {Case{"1", false}, Case{"0", true}, Case{"", true}}) {
        // An empty value removes the variable on Windows, so the third case is the one where it is
        // not set at all.
        _putenv_s("VANTREL_HEADLESS", c.headless);
        std::ostringstream err;
        const auto run = station::ChooseStationWindow("vantrel-station", err);
        // The choice is tested by whether there is something to run; it is not run, so no window
        // opens.
        EXPECT_EQ(static_cast<bool>(run), c.window) << "VANTREL_HEADLESS=" << c.headless;
        EXPECT_EQ(err.str(), "") << "VANTREL_HEADLESS=" << c.headless;
    }
    // The environment belongs to the whole process, so the variable is removed again for the tests
    // that follow.
    _putenv_s("VANTREL_HEADLESS", "");
}

}  // namespace
}  // namespace vantrel::platform
