#include "platform/win32/dialogs/station_window.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/desktop_services.h"
#include "platform/stop_signals.h"
#include "platform/win32/system_text.h"

namespace vantrel::platform {
namespace {

using dialog::TableRow;
using dialog::TableTone;
using dialog::TableWindowModel;
using dialog::table_look::kBarDigits;
using dialog::table_look::kRefreshMs;

constexpr wchar_t kWindowClass[] = L"VantrelStationWindow";
constexpr UINT_PTR kRefreshTimer = 1;
constexpr int kListId = 1;
constexpr int kStatusId = 2;

COLORREF Colour(dialog::table_look::Rgb rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

// A multi-line text for an edit control, whose lines end in CR LF.
std::wstring EditText(const std::string& text) {
    std::wstring wide;
    for (wchar_t c : Utf16(text)) {
        if (c == L'\n') wide += L'\r';
        wide += c;
    }
    return wide;
}

// The width of `text` in the list's font, as the list measures it.
int TextWidth(HWND list, const wchar_t* text) {
    return static_cast<int>(
        SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
}

// The widest percentage, whose room beside the bar every value takes.
constexpr wchar_t kWidestPercent[] = L"100%";

// A message box of the system's dialog class that `owner` waits for.
BOOL CALLBACK DismissQuestion(HWND box, LPARAM owner) {
    wchar_t windowClass[16] = {};
    GetClassNameW(box, windowClass, 16);
    if (std::wstring_view(windowClass) == L"#32770" &&
        GetWindow(box, GW_OWNER) == reinterpret_cast<HWND>(owner)) {
        EndDialog(box, IDNO);
    }
    return TRUE;
}

// A function of user32 that Windows 10 has from its 1607 update on; null before it.
template <typename Function>
Function* User32Function(const char* name) {
    // Through the generic function pointer, which converts to any other without a warning.
    return reinterpret_cast<Function*>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The system's measures at a given DPI: where the system cannot give them for any DPI, its own
// (at the system's DPI) scaled.
UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

UINT DpiOf(HWND window) {
    static auto* const forWindow = User32Function<decltype(GetDpiForWindow)>("GetDpiForWindow");
    return forWindow != nullptr ? forWindow(window) : SystemDpi();
}

int MetricAt(int index, UINT dpi) {
    static auto* const forDpi =
        User32Function<decltype(GetSystemMetricsForDpi)>("GetSystemMetricsForDpi");
    return forDpi != nullptr ? forDpi(index, dpi)
                             : MulDiv(GetSystemMetrics(index), static_cast<int>(dpi),
                                      static_cast<int>(SystemDpi()));
}

// The system's message font, the one its message boxes use.
HFONT MessageFontAt(UINT dpi) {
    static auto* const forDpi =
        User32Function<decltype(SystemParametersInfoForDpi)>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (forDpi != nullptr) {
        if (!forDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) return nullptr;
    } else {
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
            return nullptr;
        }
        LONG& height = metrics.lfMessageFont.lfHeight;
        height = MulDiv(height, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
    }
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

[[noreturn]] void ThrowLastError(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void RegisterWindowClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ThrowLastError("RegisterClassExW");
    }
}

}  // namespace

struct StationWindow::Impl {
    Impl(const std::string& title, const dialog::IconResource* icon);
    ~Impl();

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    // The font, its measures and the icons for `newDpi`; the columns and the status line
    // measured anew.
    void UseDpi(UINT newDpi);
    // The window moved to a monitor of another scale, or the scale changed: every size anew, in
    // the place that the system suggests.
    void OnDpiChanged(UINT newDpi, const RECT& suggested);
    void Refresh();
    // Shows `next` in place of `rows`: each text that changed, each bar and outcome colour that
    // changed drawn again.
    void ShowRows(std::vector<TableRow> next);
    void ShowStatus(const std::string& text);
    void MeasureStatus();
    // The window's measures for dialog::TableWindowFit at its DPI; the columns' only when
    // `columns` is set.
    dialog::TableMeasures Measures(bool columns) const;
    // The window at the size and place of `layout`, and its parts laid out in it.
    void Apply(const dialog::TableLayout& layout);
    // Places the list and the status line in the client area; the last column takes the room
    // that the others leave.
    void Layout();
    // At each reading: the status line's height for its text now, and the window taller when
    // it needs to be (dialog::TableWindowFit::Refresh).
    void Fit();
    // The operator closes the window: dialog::TableWindowEnding::Close, its question in a box.
    void Close();
    // Once the work has ended: the first failed row comes into sight.
    void ShowFirstFailedRow();
    LRESULT CustomDraw(NMLVCUSTOMDRAW& draw);
    void DrawBar(HDC dc, int row, int column);
    void End();

    HWND window = nullptr;
    HWND list = nullptr;
    HWND status = nullptr;
    HFONT font = nullptr;
    int iconId = 0;    // the program's icon resource, 0 for none
    HICON icons[2]{};  // the icon at the window's DPI, by ICON_SMALL and ICON_BIG
    UINT dpi = 96;     // the window's DPI, which every size below is at
    // The font's average character width (of the 52 Latin letters) and height: every size and
    // margin is reckoned from them, so the window follows the system's font and resolution.
    int charWidth = 0;
    int charHeight = 0;

    TableWindowModel* model = nullptr;
    dialog::TableWindowEnding ending;
    dialog::TableWindowFit fit;
    StopSignals stopSignals;  // a request that the process end is seen at the next refresh
    int progressColumn = -1;
    std::vector<std::wstring> headers;
    std::vector<std::vector<std::string>> columnTexts;  // what the columns are sized for
    std::vector<TableRow> rows;                         // as last read, for drawing
    std::vector<std::vector<std::wstring>> shown;       // the list's texts, row by column
    std::vector<int> columnWidths;                      // as dialog::TableWindowFit gives them
    std::wstring statusText;
    SIZE statusExtent{};
    int statusHeight = 0;
};

namespace {

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* impl = reinterpret_cast<StationWindow::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // Messages before the window's handle is known (WM_NCCREATE's own) take the default.
    if (impl == nullptr || impl->window != window) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return impl->Handle(message, wParam, lParam);
}

}  // namespace

StationWindow::Impl::Impl(const std::string& title, const dialog::IconResource* icon)
    : iconId(icon != nullptr ? icon->id : 0) {
    InitCommonControls(ICC_LISTVIEW_CLASSES);
    RegisterWindowClass();

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    window = CreateWindowExW(0, kWindowClass, Utf16(title).c_str(), WS_OVERLAPPEDWINDOW,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                             nullptr, instance, this);
    if (window == nullptr) ThrowLastError("CreateWindowExW");
    list = CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_NOSORTHEADER | LVS_SINGLESEL, 0, 0, 0,
        0, window, reinterpret_cast<HMENU>(kListId), instance, nullptr);
    // The status line: read-only text that can be selected and copied, and scrolls when long.
    status =
        CreateWindowExW(0, L"EDIT", L"",
                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                            ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                        0, 0, 0, 0, window, reinterpret_cast<HMENU>(kStatusId), instance, nullptr);
    if (list == nullptr || status == nullptr) {
        const DWORD error = GetLastError();
        DestroyWindow(window);
        SetLastError(error);
        ThrowLastError("CreateWindowExW");
    }
    ListView_SetExtendedListViewStyle(list, LVS_EX_DOUBLEBUFFER);
    ShowScrollBar(status, SB_BOTH, FALSE);
    UseDpi(DpiOf(window));
}

StationWindow::Impl::~Impl() {
    if (window != nullptr) DestroyWindow(window);
    if (font != nullptr) DeleteObject(font);
    for (HICON icon : icons) {
        if (icon != nullptr) DestroyIcon(icon);
    }
}

void StationWindow::Impl::UseDpi(UINT newDpi) {
    dpi = newDpi;
    HFONT previousFont = font;
    font = MessageFontAt(dpi);
    HFONT shownFont = font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, shownFont);
    TEXTMETRICW text{};
    GetTextMetricsW(screen, &text);
    SIZE letters{};
    GetTextExtentPoint32W(screen, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                          &letters);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    charWidth = std::max(1, static_cast<int>((letters.cx + 26) / 52));
    charHeight = std::max(1, static_cast<int>(text.tmHeight));
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(shownFont), TRUE);
    SendMessageW(status, WM_SETFONT, reinterpret_cast<WPARAM>(shownFont), TRUE);
    if (previousFont != nullptr) DeleteObject(previousFont);

    // The program's icon at the system's two sizes for this DPI; the window's own copies, as a
    // shared icon keeps the size it was first loaded at.
    if (iconId != 0) {
        for (const auto& [kind, width, height] :
             {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
            auto picture = static_cast<HICON>(
                LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                           MetricAt(width, dpi), MetricAt(height, dpi), 0));
            if (picture == nullptr) continue;
            SendMessageW(window, WM_SETICON, kind, reinterpret_cast<LPARAM>(picture));
            if (icons[kind] != nullptr) DestroyIcon(icons[kind]);
            icons[kind] = picture;
        }
    }
    if (!statusText.empty()) MeasureStatus();
}

void StationWindow::Impl::OnDpiChanged(UINT newDpi, const RECT& suggested) {
    UseDpi(newDpi);
    // Every size anew at the new scale, in the place that the system suggests.
    Apply(fit.Rescale(Measures(true),
                      {suggested.left, suggested.top, suggested.right - suggested.left,
                       suggested.bottom - suggested.top}));
}

LRESULT StationWindow::Impl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            Layout();
            return 0;
        case WM_TIMER:
            if (wParam == kRefreshTimer) Refresh();
            return 0;
        case WM_DPICHANGED:
            OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_CLOSE:
            Close();
            return 0;
        case WM_NOTIFY: {
            auto& header = *reinterpret_cast<NMHDR*>(lParam);
            if (header.hwndFrom != list) break;
            if (header.code == NM_CUSTOMDRAW) {
                return CustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
            }
            // Rows are not chosen: a selected row would hide the outcome's colour.
            if (header.code == LVN_ITEMCHANGING) {
                const auto& change = *reinterpret_cast<NMLISTVIEW*>(lParam);
                return (change.uChanged & LVIF_STATE) != 0 &&
                       (change.uNewState & LVIS_SELECTED) != 0;
            }
            break;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void StationWindow::Impl::Refresh() {
    if (ending.Ended() || model == nullptr) return;
    const auto reading = ending.Read(StopSignals::Received());
    ShowRows(model->rows());
    ShowStatus(model->status());
    Fit();
    if (reading.justFinished) ShowFirstFailedRow();
    if (reading.ends) End();
}

void StationWindow::Impl::ShowRows(std::vector<TableRow> next) {
    // The bars and the outcome's colours are drawn from `rows`, which the list does not see: the
    // rows where they changed are drawn again.
    std::vector<int> redrawn;
    for (std::size_t r = 0; r < next.size() && r < rows.size(); ++r) {
        if (rows[r].percent != next[r].percent || rows[r].tone != next[r].tone) {
            redrawn.push_back(static_cast<int>(r));
        }
    }
    rows = std::move(next);

    const int columns = static_cast<int>(headers.size());
    const int count = static_cast<int>(rows.size());
    for (int r = ListView_GetItemCount(list); r < count; ++r) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = r;
        item.pszText = const_cast<wchar_t*>(L"");
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    for (int r = ListView_GetItemCount(list); r > count; --r) ListView_DeleteItem(list, r - 1);
    shown.resize(rows.size(), std::vector<std::wstring>(static_cast<std::size_t>(columns)));
    for (int r = 0; r < count; ++r) {
        const TableRow& row = rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < columns; ++c) {
            const auto cell = static_cast<std::size_t>(c);
            std::wstring text = cell < row.cells.size() ? Utf16(row.cells[cell]) : std::wstring();
            std::wstring& now = shown[static_cast<std::size_t>(r)][cell];
            if (text == now) continue;
            now = std::move(text);
            LVITEMW item{};
            item.iSubItem = c;
            item.pszText = now.data();
            SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(r),
                         reinterpret_cast<LPARAM>(&item));
        }
    }
    for (int r : redrawn) ListView_RedrawItems(list, r, r);
}

void StationWindow::Impl::ShowStatus(const std::string& text) {
    std::wstring wide = EditText(text);
    if (wide == statusText) return;
    statusText = std::move(wide);
    SetWindowTextW(status, statusText.c_str());
    MeasureStatus();
}

void StationWindow::Impl::MeasureStatus() {
    HDC dc = GetDC(status);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(status, WM_GETFONT, 0, 0)));
    RECT extent{0, 0, 0, 0};
    DrawTextW(dc, statusText.c_str(), static_cast<int>(statusText.size()), &extent,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, previous);
    ReleaseDC(status, dc);
    // The edit control keeps a margin of its own on either side.
    const DWORD margins = static_cast<DWORD>(SendMessageW(status, EM_GETMARGINS, 0, 0));
    statusExtent = {extent.right + LOWORD(margins) + HIWORD(margins) + charWidth,
                    std::max<LONG>(extent.bottom, charHeight)};
}

void StationWindow::Impl::Layout() {
    RECT client{};
    GetClientRect(window, &client);
    const int margin = charHeight / 2;
    const int width = std::max(0, static_cast<int>(client.right) - 2 * margin);
    const int listHeight =
        std::max(0, static_cast<int>(client.bottom) - 2 * margin - margin - statusHeight);
    MoveWindow(list, margin, margin, width, listHeight, TRUE);
    MoveWindow(status, margin, margin + listHeight + margin, width, statusHeight, TRUE);
    // The status line's scroll bars only where its text needs them.
    ShowScrollBar(status, SB_HORZ, statusExtent.cx > width);
    ShowScrollBar(status, SB_VERT, statusExtent.cy > statusHeight);

    if (columnWidths.empty()) return;
    RECT inside{};
    GetClientRect(list, &inside);
    int others = 0;
    for (std::size_t c = 0; c + 1 < columnWidths.size(); ++c) {
        ListView_SetColumnWidth(list, static_cast<int>(c), columnWidths[c]);
        others += columnWidths[c];
    }
    ListView_SetColumnWidth(list, static_cast<int>(columnWidths.size() - 1),
                            std::max(columnWidths.back(), static_cast<int>(inside.right) - others));
}

dialog::TableMeasures StationWindow::Impl::Measures(bool columns) const {
    dialog::TableMeasures m;
    if (columns) {
        const int padding = 2 * charWidth;
        m.columns = dialog::MeasureColumns(
            static_cast<int>(headers.size()), columnTexts, progressColumn,
            kBarDigits * TextWidth(list, L"0"),
            [&](int column) {
                return TextWidth(list, headers[static_cast<std::size_t>(column)].c_str()) + padding;
            },
            [&](const std::string& text) {
                return TextWidth(list, Utf16(text).c_str()) + padding;
            });
    }
    m.tableEdges = 2 * MetricAt(SM_CXEDGE, dpi);
    m.scrollBar = MetricAt(SM_CXVSCROLL, dpi);
    RECT header{};
    GetWindowRect(ListView_GetHeader(list), &header);
    m.headerHeight = header.bottom - header.top;
    RECT item{};
    const int rowHeight = !rows.empty() && ListView_GetItemRect(list, 0, &item, LVIR_BOUNDS)
                              ? static_cast<int>(item.bottom - item.top)
                              : charHeight;
    m.rowsHeight = static_cast<int>(rows.size()) * rowHeight;
    m.statusWidth = statusExtent.cx;
    m.statusHeight = statusExtent.cy;
    const int margin = charHeight / 2;
    m.marginsAcross = 2 * margin;
    m.marginsDown = 3 * margin;
    // The room that the frame takes around the client area, as it is: a frame that the system
    // has not drawn at the window's DPI yet is counted as it is drawn.
    RECT frame{};
    GetWindowRect(window, &frame);
    RECT client{};
    GetClientRect(window, &client);
    m.frameAcross = frame.right - frame.left - client.right;
    m.frameDown = frame.bottom - frame.top - client.bottom;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    m.work = {info.rcWork.left, info.rcWork.top, info.rcWork.right - info.rcWork.left,
              info.rcWork.bottom - info.rcWork.top};
    return m;
}

void StationWindow::Impl::Apply(const dialog::TableLayout& layout) {
    columnWidths = layout.columns;
    statusHeight = layout.statusHeight;
    RECT frame{};
    GetWindowRect(window, &frame);
    const dialog::ScreenBox& box = layout.window;
    if (box.x != frame.left || box.y != frame.top || box.width != frame.right - frame.left ||
        box.height != frame.bottom - frame.top) {
        // WM_SIZE lays the parts out when the size changes.
        SetWindowPos(window, nullptr, box.x, box.y, box.width, box.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Layout();
}

void StationWindow::Impl::Fit() {
    // A minimised window has no client area to fit; it is fitted at the first reading after.
    if (IsIconic(window) || columnWidths.empty()) return;
    RECT frame{};
    GetWindowRect(window, &frame);
    Apply(fit.Refresh(Measures(false),
                      {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top}));
}

void StationWindow::Impl::Close() {
    const bool ends = ending.Close([this](const std::string& question) {
        const int length = GetWindowTextLengthW(window);
        std::wstring title(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
        title.resize(static_cast<std::size_t>(
            GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
        return MessageBoxW(window, Utf16(question).c_str(), title.c_str(),
                           MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    });
    if (ends) End();
}

void StationWindow::Impl::ShowFirstFailedRow() {
    const auto failed = std::find_if(rows.begin(), rows.end(), [](const TableRow& row) {
        return row.tone == TableTone::Failed;
    });
    if (failed != rows.end())
        ListView_EnsureVisible(list, static_cast<int>(failed - rows.begin()), FALSE);
}

LRESULT StationWindow::Impl::CustomDraw(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
            const int column = draw.iSubItem;
            if (row >= rows.size()) return CDRF_DODEFAULT;
            if (column == progressColumn) {
                DrawBar(draw.nmcd.hdc, static_cast<int>(row), column);
                return CDRF_SKIPDEFAULT;
            }
            const TableTone tone = rows[row].tone;
            if (column == static_cast<int>(headers.size()) - 1 && tone != TableTone::Plain) {
                const auto& colours = dialog::table_look::ColoursOf(tone);
                draw.clrText = Colour(colours.text);
                draw.clrTextBk = Colour(colours.ground);
            } else {
                // The colours set for one cell stay for the next unless they are put back.
                draw.clrText = CLR_DEFAULT;
                draw.clrTextBk = CLR_DEFAULT;
            }
            return CDRF_NEWFONT;
        }
        default:
            return CDRF_DODEFAULT;
    }
}

void StationWindow::Impl::DrawBar(HDC dc, int row, int column) {
    RECT cell{};
    ListView_GetSubItemRect(list, row, column, column == 0 ? LVIR_LABEL : LVIR_BOUNDS, &cell);
    FillRect(dc, &cell, GetSysColorBrush(COLOR_WINDOW));
    const int inset = std::max(1, charWidth / 4);
    RECT bar = cell;
    InflateRect(&bar, -inset, -inset);
    if (bar.right <= bar.left || bar.bottom <= bar.top) return;
    // The cell's text (if any) beside the bar, in the list's own colours, so that it reads as
    // every other cell does whatever the bar's colours; its room is the widest value's, taken
    // whether a text is shown or not, so that every bar has the same length.
    RECT textArea = cell;
    textArea.right -= charWidth;
    textArea.left = textArea.right - TextWidth(list, kWidestPercent);
    const std::wstring& text =
        shown[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    if (!text.empty()) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textArea,
                  DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    bar.right = textArea.left - charWidth;
    if (bar.right <= bar.left) return;
    FrameRect(dc, &bar, GetSysColorBrush(COLOR_BTNSHADOW));
    RECT inside = bar;
    InflateRect(&inside, -1, -1);
    const int percent = std::clamp(rows[static_cast<std::size_t>(row)].percent, 0, 100);
    RECT filled = inside;
    filled.right = inside.left + (inside.right - inside.left) * percent / 100;
    FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
}

void StationWindow::Impl::End() {
    // Ended while the close's question is open: its box goes, answered No.
    if (ending.Asking())
        EnumThreadWindows(GetCurrentThreadId(), DismissQuestion, reinterpret_cast<LPARAM>(window));
    KillTimer(window, kRefreshTimer);
    ShowWindow(window, SW_HIDE);
}

StationWindow::StationWindow(const std::string& title, const dialog::IconResource* icon)
    : impl_(std::make_unique<Impl>(title, icon)) {}

StationWindow::~StationWindow() = default;

void StationWindow::Attach(TableWindowModel& model) {
    auto& d = *impl_;
    d.model = &model;
    d.ending = dialog::TableWindowEnding(&model);
    for (const auto& header : model.headers()) {
        d.headers.push_back(Utf16(header));
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
        column.fmt = LVCFMT_LEFT;
        column.pszText = d.headers.back().data();
        column.iSubItem = static_cast<int>(d.headers.size() - 1);
        column.cx = d.charWidth;
        SendMessageW(d.list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column.iSubItem),
                     reinterpret_cast<LPARAM>(&column));
    }
    d.progressColumn = model.progressColumn();
    d.columnTexts = model.columnTexts();
    d.Refresh();
    d.Apply(d.fit.Open(d.Measures(true)));
    SetTimer(d.window, kRefreshTimer, kRefreshMs, nullptr);
}

void StationWindow::Run() {
    auto& d = *impl_;
    if (d.ending.Ended()) return;
    ShowWindow(d.window, SW_SHOWDEFAULT);
    UpdateWindow(d.window);
    MSG message;
    while (!d.ending.Ended()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            // A quit asked of the thread is left for the loop that owns it.
            if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void StationWindow::Refresh() { impl_->Refresh(); }

HWND StationWindow::Window() const { return impl_->window; }

HWND StationWindow::List() const { return impl_->list; }

HWND StationWindow::StatusLine() const { return impl_->status; }

bool StationWindow::Ended() const { return impl_->ending.Ended(); }

}  // namespace vantrel::platform
