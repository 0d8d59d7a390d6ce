#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dialog/dialog_backend.h"

// A window's handle (HWND) without <windows.h>, whose macros would rename MessageBox.
struct HWND__;

namespace vantrel::platform {

// A dialog as a native window, created from the dialog template of the same id that the
// resource compiler put into the program (so the program must carry its resources). A modal
// run is a message loop of its own: key-downs at the window or its controls go to the
// dialog's filter first, then to IsDialogMessage. While it runs, the dialog that was running
// before it (its owner) is disabled.
class Win32Backend : public dialog::DialogBackend {
public:
    using MessageBoxAnswer = std::function<int(const dialog::MessageBoxRequest&)>;

    Win32Backend();
    ~Win32Backend() override;

    void Create(const dialog::DialogTemplate& dialog, dialog::DialogEvents& events) override;
    int RunModal() override;
    void EndDialog(int result) override;
    void DestroyWindow() override;

    void SetTitle(std::string_view title) override;
    std::string Title() const override;
    void SetIcon(const dialog::IconResource& icon, bool big) override;
    bool IsMinimized() const override;
    dialog::ClientSize Client() const override;
    int SystemIconWidth() const override;
    int SystemIconHeight() const override;
    // Only while the window handles WM_PAINT; null otherwise.
    std::unique_ptr<dialog::PaintSurface> BeginPaint() override;

    bool HasControl(int id) const override;
    void SetText(int id, std::string_view text) override;
    std::string Text(int id) const override;
    void Enable(int id, bool enable) override;
    bool IsEnabled(int id) const override;
    void SetFocus(int id) override;
    int FocusId() const override;

    int ListAdd(int id, std::string_view text) override;
    int ListDelete(int id, int index) override;
    int ListCount(int id) const override;
    std::string ListText(int id, int index) const override;
    void ListSelect(int id, int index) override;
    int ListSelection(int id) const override;

    void SetProgressRange(int id, int lower, int upper) override;
    void SetProgressPos(int id, int pos) override;
    int ProgressLower(int id) const override;
    int ProgressUpper(int id) const override;
    int ProgressPos(int id) const override;

    int MenuPopupCount() const override;
    void EnableMenuPopup(int position, bool enable) override;
    bool IsMenuPopupEnabled(int position) const override;
    void RedrawMenuBar() override;

    bool HasSystemMenu() const override;
    void AppendSystemMenuSeparator() override;
    void AppendSystemMenuItem(unsigned command, std::string_view text) override;

    void SetTimer(unsigned id, int periodMs) override;
    void KillTimer(unsigned id) override;

    // MessageBoxW owned by the window. Once the process has been asked to end, the box is
    // written to standard error instead and answered with OK at once.
    int MessageBox(const dialog::MessageBoxRequest& request) override;

    // For tests: the window, a replacement for the operator's answer to message boxes, and one
    // for the sound that answers a refused close.
    HWND__* Window() const;
    bool Ended() const;
    void SetMessageBoxAnswer(MessageBoxAnswer answer);
    void SetRefusalSound(std::function<void()> sound);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Answers every message box of this thread that is open now with OK (the boxes that
// Win32Backend::MessageBox shows; the dialogs themselves are left alone).
void AnswerOpenMessageBoxes();

}  // namespace vantrel::platform
