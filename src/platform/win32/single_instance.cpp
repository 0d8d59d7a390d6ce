#include "platform/single_instance.h"

#include <windows.h>

#include "platform/win32/system_text.h"

namespace vantrel::platform {
namespace {

constexpr wchar_t kDialogClass[] = L"#32770";

}  // namespace

SingleInstance::SingleInstance(std::string_view name) {
    // Initially owned by this thread: the first copy holds it for as long as it runs.
    mutex_ = CreateMutexW(nullptr, TRUE, Utf16(name).c_str());
    if (mutex_ == nullptr) {
        const DWORD error = GetLastError();
        diagnostic_ = "cannot create the single-instance mutex \"" + std::string(name) +
                      "\": " + SystemErrorText(error);
        return;
    }
    // The mutex of another copy: this handle opens it, but does not own it.
    state_ = GetLastError() == ERROR_ALREADY_EXISTS ? State::Second : State::First;
}

SingleInstance::~SingleInstance() {
    if (mutex_ == nullptr) return;
    if (state_ == State::First) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

void SingleInstance::AnswerLaterCopies(BringForward) {}

void SingleInstance::AskToBringForward(std::string_view title) const {
    if (state_ != State::Second) return;
    // A dialog's class: the main window and its message boxes are dialogs, and a window of another
    // kind with the same title (Explorer's, of a folder of that name) is not the first copy's.
    HWND window = FindWindowW(kDialogClass, Utf16(title).c_str());
    if (window == nullptr) return;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(GetLastActivePopup(window));
}

}  // namespace vantrel::platform
