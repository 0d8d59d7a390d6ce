/*
 * Shows dialogs as native windows and turns their window messages into events for the dialog's
 * handler. Create makes the window and ties its state to the window procedure, RunModal pumps
 * messages until EndDialog records a result, and DestroyWindow removes the window that EndDialog
 * merely hid. The remaining calls read and change the window and its controls directly. Two lists
 * kept per thread decide which dialog owns a new one and which message boxes
 * AnswerOpenMessageBoxes may close, so a dialog has to be used on the thread that created it.
 */
#include "platform/win32/dialogs/dialog_backend.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>  // after windows.h, which it needs
// clang-format on

#include <algorithm>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/stop_signals.h"
#include "platform/win32/system_text.h"

// The backend's own MessageBox, not the system's macro.
#undef MessageBox

namespace vantrel::platform {
namespace {

using namespace dialog;

// The dialogs of this thread from Create to DestroyWindow, oldest first: the newest one owns a
// dialog created after it. And the windows that own a message box open now.
thread_local std::vector<HWND> liveDialogs;
// A window with two boxes open stands here twice, so that the end of one box leaves the entry of
// the other.
thread_local std::vector<HWND> boxOwners;

HINSTANCE ProgramInstance() { return GetModuleHandleW(nullptr); }

// The reported length leaves out the terminator, hence the extra character: for "Load" the buffer
// holds 5, the copy returns 4 and the text is cut to 4. A window without text, or none at all,
// gives an empty string.
std::string WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return Utf8(text);
}

// Information leaves the switch for the last return, so that a value outside the enumeration gets
// an icon too.
UINT BoxIcon(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Warning:
            return MB_ICONWARNING;
        case MessageBoxIcon::Error:
            return MB_ICONERROR;
        case MessageBoxIcon::Information:
            break;
    }
    return MB_ICONINFORMATION;
}

// Called for each top-level window of the thread. The dialogs share the class of message boxes,
// and one may be owned by a window that also owns a box, so they are told apart by liveDialogs. A
// longer class name is cut to 15 characters and cannot match.
BOOL CALLBACK AnswerBox(HWND window, LPARAM) {
    wchar_t windowClass[16] = {};
    GetClassNameW(window, windowClass, 16);
    // A message box is a dialog of the system's class whose owner waits for it.
    if (std::wstring_view(windowClass) == L"#32770" &&
        std::find(liveDialogs.begin(), liveDialogs.end(), window) == liveDialogs.end() &&
        std::find(boxOwners.begin(), boxOwners.end(), GetWindow(window, GW_OWNER)) !=
            boxOwners.end()) {
        // Posted, not sent: the box closes in its own message loop, after the enumeration has gone
        // on.
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    }
    // TRUE goes on to the next window, as several boxes may be open.
    return TRUE;
}

}  // namespace

// The state of one dialog. The window keeps a bare pointer to it, so it must stay at its address
// until the window is gone.
struct Win32Backend::Impl {
    class Surface;

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    HWND Item(int id) const { return GetDlgItem(window, id); }
    LRESULT SendItem(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return SendDlgItemMessageW(window, id, message, wParam, lParam);
    }
    // A handler may destroy the dialog while it handles a message; what comes after that is
    // dropped here.
    void Deliver(const Message& message) {
        if (events != nullptr) events->Deliver(message);
    }
    // A close that the dialog refused (a load runs) is answered with the system's refusal sound,
    // as the system answers a click that a modal box refuses.
    void AnswerRefusedClose() {
        // Meant to be asked after the close was delivered: neither EndDialog nor DestroyWindow has
        // run by then if the dialog stays open.
        if (!ended && window != nullptr) refusalSound();
    }
    // Looks the kind up in the template, because check boxes and radio buttons send BN_CLICKED as
    // well, and its value 0 can be another control's notification.
    bool IsPushButton(int id) const {
        for (const auto& control : dialog->controls) {
            if (control.id == id) return control.kind == ControlKind::PushButton;
        }
        return false;
    }

    // The template and the handler are borrowed from the caller of Create and must outlive their
    // use here.
    const DialogTemplate* dialog = nullptr;
    DialogEvents* events = nullptr;
    HWND window = nullptr;
    HWND owner = nullptr;
    // A shared icon, which the system frees; it is kept to answer WM_QUERYDRAGICON.
    HICON bigIcon = nullptr;
    PAINTSTRUCT* paint = nullptr;  // while WM_PAINT is handled
    bool painted = false;          // the handler painted itself
    bool ended = false;
    int result = 0;
    MessageBoxAnswer answer;
    std::function<void()> refusalSound = [] { MessageBeep(MB_ICONWARNING); };
};

// Pairs BeginPaint with EndPaint over its lifetime. It uses the PAINTSTRUCT on the stack of
// Handle, so the handler must let go of it before it returns from the paint event.
class Win32Backend::Impl::Surface : public PaintSurface {
public:
    explicit Surface(Impl& impl) : impl_(impl), dc_(::BeginPaint(impl.window, impl.paint)) {
        impl_.painted = true;
    }
    ~Surface() override { EndPaint(impl_.window, impl_.paint); }
    void EraseIconBackground() override {
        DefWindowProcW(impl_.window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc_), 0);
    }
    void DrawIcon(int x, int y, const IconResource& icon) override {
        // Size 0 with LR_DEFAULTSIZE means the system's icon size, and LR_SHARED leaves the icon
        // to the system, so nothing is destroyed here.
        auto picture = static_cast<HICON>(LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(icon.id),
                                                     IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
        if (picture != nullptr) ::DrawIcon(dc_, x, y, picture);
    }

private:
    Impl& impl_;
    HDC dc_;
};

// Ties the window to its Impl at WM_INITDIALOG, whose lParam is the pointer that Create passed.
INT_PTR CALLBACK Win32Backend::Impl::DialogProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* impl = reinterpret_cast<Impl*>(lParam);
        impl->window = window;
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        // The framework's OnInitDialog follows Create and sets the focus itself.
        return FALSE;
    }
    auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages that come before WM_INITDIALOG find no pointer, and those sent during DestroyWindow
    // find no handler; both go to the dialog manager.
    if (impl == nullptr || impl->events == nullptr) return FALSE;
    return impl->Handle(message, wParam, lParam);
}

// TRUE means that the message is dealt with; FALSE leaves it to the dialog manager's default.
INT_PTR Win32Backend::Impl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (lParam == 0) {
                // A menu item, or IDOK/IDCANCEL from the dialog manager.
                Deliver({MessageKind::Command, static_cast<std::uintptr_t>(id)});
                return TRUE;
            }
            // The low word of wParam is the control and the high word its notification: a click on
            // button 1001 comes as 0x000003E9, so the id is 1001 and the code 0, BN_CLICKED.
            if (HIWORD(wParam) == BN_CLICKED && IsPushButton(id)) {
                Deliver({MessageKind::Clicked, static_cast<std::uintptr_t>(id)});
                return TRUE;
            }
            return FALSE;
        }
        case WM_SYSCOMMAND:
            // Close and the items appended to the system menu are the dialog's; moving,
            // minimising, the menu by keyboard and the rest are the system's.
            if ((wParam & 0xFFF0) == kScClose || wParam < 0xF000) {
                // The system uses the low four bits of its commands itself, so close is compared
                // without them: 0xF063 becomes 0xF060. The item's own wParam is passed on whole.
                Deliver({MessageKind::SysCommand, wParam, lParam});
                if ((wParam & 0xFFF0) == kScClose) AnswerRefusedClose();
                // TRUE also keeps the system from following its close command with a WM_CLOSE,
                // which would ask the dialog again.
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            Deliver({MessageKind::Close});
            AnswerRefusedClose();
            // FALSE would let the dialog manager answer the close with an IDCANCEL command of its
            // own.
            return TRUE;
        case WM_TIMER:
            Deliver({MessageKind::Timer, wParam});
            return TRUE;
        case WM_PAINT: {
            // The handler paints by BeginPaint (the minimised window); otherwise the dialog
            // manager paints.
            PAINTSTRUCT ps;
            // Set just for the time of the delivery, which is what lets BeginPaint give out a
            // surface.
            paint = &ps;
            painted = false;
            Deliver({MessageKind::Paint});
            paint = nullptr;
            // On FALSE the default handling validates the window; without either, WM_PAINT would
            // keep coming.
            return painted ? TRUE : FALSE;
        }
        case WM_QUERYDRAGICON:
            Deliver({MessageKind::QueryDragIcon});
            // For this message the dialog procedure's return value is itself the answer; null
            // falls back to the default.
            return reinterpret_cast<INT_PTR>(bigIcon);
        default:
            return FALSE;
    }
}

Win32Backend::Win32Backend() : impl_(std::make_unique<Impl>()) {}

// The window must go before impl_ is freed, since its procedure still points there.
Win32Backend::~Win32Backend() { DestroyWindow(); }

// Throws when the window cannot be made, for instance when the program carries no template of that
// id.
void Win32Backend::Create(const DialogTemplate& dialog, DialogEvents& events) {
    auto& d = *impl_;
    d.dialog = &dialog;
    d.events = &events;
    // The state is filled in before the call below, because the window's first messages arrive
    // while it runs.
    d.owner = liveDialogs.empty() ? nullptr : liveDialogs.back();
    CreateDialogParamW(ProgramInstance(), MAKEINTRESOURCEW(dialog.id), d.owner, Impl::DialogProc,
                       reinterpret_cast<LPARAM>(&d));
    // DialogProc has set the window during the call. The list is extended after this test, so a
    // failure leaves it as it was.
    if (d.window == nullptr) {
        throw std::runtime_error("cannot create the window of dialog " + std::to_string(dialog.id) +
                                 ": " + SystemErrorText(GetLastError()));
    }
    liveDialogs.push_back(d.window);
    // A resource template holds no entries of a drop-down list: they are added from the data.
    for (const auto& control : dialog.controls) {
        for (auto item : control.initialItems) ListAdd(control.id, item);
    }
}

int Win32Backend::RunModal() {
    auto& d = *impl_;
    // The dialog may have ended before its loop began; it is then never shown.
    if (d.ended) return d.result;
    if (d.owner != nullptr) EnableWindow(d.owner, FALSE);
    ShowWindow(d.window, SW_SHOW);
    MSG message;
    while (!d.ended) {
        // No window is named, so messages for the thread's other windows are served as well while
        // the dialog runs.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // 0 is WM_QUIT and -1 an error; both end the dialog as cancelled.
        if (got <= 0) {
            // Whoever asked the thread to end asks the outer loops too.
            if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
            EndDialog(kIdCancel);
            break;
        }
        // The filter sees the key ahead of IsDialogMessageW, which would otherwise use up Tab,
        // Enter and Escape. A key that it takes goes no further.
        if (message.message == WM_KEYDOWN && d.events != nullptr &&
            (message.hwnd == d.window || IsChild(d.window, message.hwnd)) &&
            d.events->FilterKeyDown(static_cast<unsigned>(message.wParam))) {
            continue;
        }
        // The window is tested again because the filter may have destroyed it.
        if (d.window != nullptr && IsDialogMessageW(d.window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return d.result;
}

// Works before RunModal too, since the result is kept for it; a later call replaces the result.
void Win32Backend::EndDialog(int result) {
    auto& d = *impl_;
    d.ended = true;
    d.result = result;
    if (d.window == nullptr) return;
    // The owner comes back before this window goes, so that the activation returns to it.
    if (d.owner != nullptr) EnableWindow(d.owner, TRUE);
    ShowWindow(d.window, SW_HIDE);
    // Wakes the modal loop, which may wait for a message.
    PostMessageW(d.window, WM_NULL, 0, 0);
}

void Win32Backend::DestroyWindow() {
    auto& d = *impl_;
    if (d.window == nullptr) return;
    // Cleared first, so that the messages sent during the destruction no longer reach the handler.
    d.events = nullptr;
    // Needed for a dialog that is destroyed without EndDialog; otherwise its owner would stay
    // disabled.
    if (d.owner != nullptr) EnableWindow(d.owner, TRUE);
    liveDialogs.erase(std::remove(liveDialogs.begin(), liveDialogs.end(), d.window),
                      liveDialogs.end());
    ::DestroyWindow(d.window);
    // Makes a second call, such as the destructor's, do nothing.
    d.window = nullptr;
}

void Win32Backend::SetTitle(std::string_view title) {
    SetWindowTextW(impl_->window, Utf16(title).c_str());
}

std::string Win32Backend::Title() const { return WindowText(impl_->window); }

void Win32Backend::SetIcon(const IconResource& icon, bool big) {
    // Asks for the size at which the system shows this kind of icon, so that a fitting picture is
    // taken from the resource.
    const int width = GetSystemMetrics(big ? SM_CXICON : SM_CXSMICON);
    const int height = GetSystemMetrics(big ? SM_CYICON : SM_CYSMICON);
    auto picture = static_cast<HICON>(LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(icon.id),
                                                 IMAGE_ICON, width, height, LR_SHARED));
    if (big) impl_->bigIcon = picture;
    SendMessageW(impl_->window, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                 reinterpret_cast<LPARAM>(picture));
}

bool Win32Backend::IsMinimized() const { return IsIconic(impl_->window) != FALSE; }

ClientSize Win32Backend::Client() const {
    RECT rect{};
    GetClientRect(impl_->window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

int Win32Backend::SystemIconWidth() const { return GetSystemMetrics(SM_CXICON); }

int Win32Backend::SystemIconHeight() const { return GetSystemMetrics(SM_CYICON); }

std::unique_ptr<PaintSurface> Win32Backend::BeginPaint() {
    // Gives one surface per WM_PAINT: painted stays set after the first is gone, and a second
    // request gets null.
    if (impl_->paint == nullptr || impl_->painted) return nullptr;
    return std::make_unique<Impl::Surface>(*impl_);
}

bool Win32Backend::HasControl(int id) const { return impl_->Item(id) != nullptr; }

void Win32Backend::SetText(int id, std::string_view text) {
    SetWindowTextW(impl_->Item(id), Utf16(text).c_str());
}

std::string Win32Backend::Text(int id) const { return WindowText(impl_->Item(id)); }

void Win32Backend::Enable(int id, bool enable) {
    EnableWindow(impl_->Item(id), enable ? TRUE : FALSE);
}

bool Win32Backend::IsEnabled(int id) const { return IsWindowEnabled(impl_->Item(id)) != FALSE; }

void Win32Backend::SetFocus(int id) {
    // Through the dialog manager, which moves the default-button look with the focus.
    SendMessageW(impl_->window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(impl_->Item(id)), TRUE);
}

// Gives 0 when the focus is nowhere, on the dialog itself or outside it.
int Win32Backend::FocusId() const {
    HWND focus = GetFocus();
    // A part of a control (the edit of a combo box) counts as the control.
    while (focus != nullptr && GetParent(focus) != impl_->window) {
        if (!IsChild(impl_->window, focus)) return 0;
        // From the edit of a combo box this climbs to the combo box, whose parent is the dialog,
        // and the loop ends with its id.
        focus = GetParent(focus);
    }
    return focus == nullptr ? 0 : GetDlgCtrlID(focus);
}

// Gives the index of the new entry, or a negative value when the list does not take it.
int Win32Backend::ListAdd(int id, std::string_view text) {
    return static_cast<int>(
        impl_->SendItem(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf16(text).c_str())));
}

// Gives the number of entries left, or -1 for an index that the list does not have.
int Win32Backend::ListDelete(int id, int index) {
    return static_cast<int>(impl_->SendItem(id, CB_DELETESTRING, static_cast<WPARAM>(index)));
}

int Win32Backend::ListCount(int id) const {
    return static_cast<int>(impl_->SendItem(id, CB_GETCOUNT));
}

std::string Win32Backend::ListText(int id, int index) const {
    // CB_GETLBTEXT takes no buffer size, so the length has to be asked first: an entry of 4
    // characters needs 5 with its terminator. An index out of range gives an empty string.
    const auto length = impl_->SendItem(id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (length == CB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied = impl_->SendItem(id, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
    return Utf8(text);
}

// An index of -1 clears the selection. The control sends no selection notification for a change
// made this way.
void Win32Backend::ListSelect(int id, int index) {
    impl_->SendItem(id, CB_SETCURSEL, static_cast<WPARAM>(index));
}

int Win32Backend::ListSelection(int id) const {
    return static_cast<int>(impl_->SendItem(id, CB_GETCURSEL));
}

void Win32Backend::SetProgressRange(int id, int lower, int upper) {
    // The 32-bit message takes each limit whole, where PBM_SETRANGE would pack both into 16 bits
    // each.
    impl_->SendItem(id, PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}

void Win32Backend::SetProgressPos(int id, int pos) {
    impl_->SendItem(id, PBM_SETPOS, static_cast<WPARAM>(pos));
}

int Win32Backend::ProgressLower(int id) const {
    // TRUE asks for the lower limit, FALSE for the upper.
    return static_cast<int>(impl_->SendItem(id, PBM_GETRANGE, TRUE));
}

int Win32Backend::ProgressUpper(int id) const {
    return static_cast<int>(impl_->SendItem(id, PBM_GETRANGE, FALSE));
}

int Win32Backend::ProgressPos(int id) const {
    return static_cast<int>(impl_->SendItem(id, PBM_GETPOS));
}

int Win32Backend::MenuPopupCount() const {
    HMENU menu = GetMenu(impl_->window);
    return menu == nullptr ? 0 : GetMenuItemCount(menu);
}

// Positions count from 0 along the menu bar. The bar shows the change after RedrawMenuBar.
void Win32Backend::EnableMenuPopup(int position, bool enable) {
    EnableMenuItem(GetMenu(impl_->window), static_cast<UINT>(position),
                   MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
}

bool Win32Backend::IsMenuPopupEnabled(int position) const {
    const UINT state =
        GetMenuState(GetMenu(impl_->window), static_cast<UINT>(position), MF_BYPOSITION);
    // -1 means no such popup, and has to be ruled out before its bits are read. The state of a
    // popup also carries its item count in the high byte, which the mask ignores.
    return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

void Win32Backend::RedrawMenuBar() { DrawMenuBar(impl_->window); }

bool Win32Backend::HasSystemMenu() const { return GetSystemMenu(impl_->window, FALSE) != nullptr; }

void Win32Backend::AppendSystemMenuSeparator() {
    // FALSE gives the window's own copy of the system menu to change; TRUE would reset it to the
    // default.
    AppendMenuW(GetSystemMenu(impl_->window, FALSE), MF_SEPARATOR, 0, nullptr);
}

// The command must be below 0xF000, or Handle leaves it to the system instead of delivering it.
void Win32Backend::AppendSystemMenuItem(unsigned command, std::string_view text) {
    AppendMenuW(GetSystemMenu(impl_->window, FALSE), MF_STRING, command, Utf16(text).c_str());
}

// Without a callback the timer arrives as WM_TIMER, which Handle delivers with this id. Setting an
// id that already runs replaces its timer.
void Win32Backend::SetTimer(unsigned id, int periodMs) {
    ::SetTimer(impl_->window, id, static_cast<UINT>(periodMs), nullptr);
}

// A WM_TIMER already in the queue may still be delivered afterwards.
void Win32Backend::KillTimer(unsigned id) { ::KillTimer(impl_->window, id); }

int Win32Backend::MessageBox(const MessageBoxRequest& request) {
    // Comes before the test for a stop, so that a replaced answer gets the request in either case.
    if (impl_->answer) return impl_->answer(request);
    if (StopSignals::Received()) {
        std::cerr << request.caption << ": " << request.text << '\n' << std::flush;
        return kIdOk;
    }
    // Entered before the call, which returns once the box is closed: its loop dispatches messages
    // meanwhile, and one of them may lead to AnswerOpenMessageBoxes.
    boxOwners.push_back(impl_->window);
    const int button = MessageBoxW(impl_->window, Utf16(WindowBoxText(request)).c_str(),
                                   Utf16(request.caption).c_str(), MB_OK | BoxIcon(request.icon));
    boxOwners.erase(std::find(boxOwners.begin(), boxOwners.end(), impl_->window));
    return button;
}

HWND Win32Backend::Window() const { return impl_->window; }

bool Win32Backend::Ended() const { return impl_->ended; }

// An empty function brings the real message box back.
void Win32Backend::SetMessageBoxAnswer(MessageBoxAnswer answer) {
    impl_->answer = std::move(answer);
}

void Win32Backend::SetRefusalSound(std::function<void()> sound) {
    impl_->refusalSound = std::move(sound);
}

// Sees the boxes of the calling thread alone, as both lists are per thread. It returns before they
// close, since the answers are posted.
void AnswerOpenMessageBoxes() {
    if (!boxOwners.empty()) EnumThreadWindows(GetCurrentThreadId(), AnswerBox, 0);
}

}  // namespace vantrel::platform
