#include "platform/win32/dialogs/dialog_platform.h"

#include <windows.h>

#include "platform/stop_signals.h"
#include "platform/win32/dialogs/dialog_backend.h"
#include "platform/win32/system_text.h"

namespace vantrel::platform {
namespace {

// The message that carries the request to end from the waiting thread to the window thread.
constexpr UINT kStopRequested = WM_APP + 1;

class Win32Platform : public dialog::DialogPlatform {
public:
    Win32Platform() {
        // A window of messages only, owned by the thread that runs the dialogs.
        receiver_ = CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        if (receiver_ == nullptr || stopSignals_.waitable() == StopSignals::kNoWaitable) return;
        SetWindowLongPtrW(receiver_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        staticProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(receiver_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ReceiverProc)));
        RegisterWaitForSingleObject(&wait_, stopSignals_.waitable(), OnStopRequested, receiver_,
                                    INFINITE, WT_EXECUTEONLYONCE);
    }
    ~Win32Platform() override {
        // Waits for a callback under way, so that none posts to a window that is gone.
        if (wait_ != nullptr) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
        if (receiver_ != nullptr) DestroyWindow(receiver_);
    }
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    std::unique_ptr<dialog::DialogBackend> CreateBackend() override {
        return std::make_unique<Win32Backend>();
    }
    // False when not even a window of messages can be made.
    bool MakesWindows() const { return receiver_ != nullptr; }

private:
    static void CALLBACK OnStopRequested(void* receiver, BOOLEAN) {
        PostMessageW(static_cast<HWND>(receiver), kStopRequested, 0, 0);
    }
    static LRESULT CALLBACK ReceiverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == kStopRequested) {
            if (self->stopSignals_.take()) {
                // The boxes open now are answered; the dialogs then end their loads and themselves.
                AnswerOpenMessageBoxes();
                dialog::TerminateDialogs();
            }
            return 0;
        }
        return CallWindowProcW(self->staticProc_, window, message, wParam, lParam);
    }

    StopSignals stopSignals_;
    HWND receiver_ = nullptr;
    WNDPROC staticProc_ = nullptr;
    HANDLE wait_ = nullptr;
};

}  // namespace

std::unique_ptr<dialog::DialogPlatform> MakeWin32Platform(std::string& problem) {
    // A hidden top-level window first: where there is no desktop to put one on (Wine with no X
    // display) a window of messages can still be made, but no dialog.
    HWND probe = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (probe != nullptr) {
        DestroyWindow(probe);
        auto platform = std::make_unique<Win32Platform>();
        if (platform->MakesWindows()) return platform;
    }
    problem = "no window can be made here: " + SystemErrorText(GetLastError());
    return nullptr;
}

bool HasVisibleDesktop() {
    USEROBJECTFLAGS flags{};
    // A station that cannot be asked is taken as visible: the window is tried.
    if (!GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags,
                                   nullptr)) {
        return true;
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace vantrel::platform
