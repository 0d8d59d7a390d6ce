#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "dialog/dialog_backend.h"

class QWidget;

namespace vantrel::platform {

// A dialog as a Qt Widgets window. Needs a QApplication for its whole life.
class QtBackend : public dialog::DialogBackend {
public:
    using MessageBoxAnswer = std::function<int(const dialog::MessageBoxRequest&)>;

    QtBackend();
    ~QtBackend() override;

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
    // Only while the window paints itself; null otherwise.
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

    int MessageBox(const dialog::MessageBoxRequest& request) override;

    // For tests and screenshots: the window, a control's widget, the menu bar's pop-up
    // entries by position, a replacement for the operator's answer to message boxes, and one
    // for the sound that answers a refused close.
    QWidget* Window() const;
    QWidget* Control(int id) const;
    QWidget* MenuBar() const;
    bool Ended() const;
    int Result() const;
    void SetMessageBoxAnswer(MessageBoxAnswer answer);
    void SetRefusalSound(std::function<void()> sound);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::platform
