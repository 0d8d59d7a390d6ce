#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dialog/dialog_backend.h"
#include "dialog/framework.h"
#include "dialog/progress_log.h"
#include "dialog/redrawn_line.h"
#include "platform/stop_signals.h"

namespace vantrel::dialog {

// Bring-forward requests for the headless windows, posted from any thread.
class BringForwardRequests {
public:
    void Post(std::string title);
    std::vector<std::string> Take();

private:
    std::mutex mutex_;
    std::vector<std::string> titles_;
};

// A dialog without a display. The display texts and the progress bar go to a text stream
// as one line: redrawn in place on a terminal. Otherwise (a log) a line is printed as
// ProgressLogRule says: when a text changes (a blinking text's blink is no change), and for the
// progress at most every 10 % of the bar or every 5 s; a text styled to follow the progress
// goes with it. Message boxes are printed as "<caption>: <text>" and answered at once. The
// operator's actions (keys, clicks, menu commands, close requests, timer ticks) can be played
// in, and every control read back.
class HeadlessBackend : public DialogBackend {
public:
    struct DrawnIcon {
        int x;
        int y;
        const IconResource* icon;
    };
    struct SystemMenuItem {
        unsigned command;  // 0 for a separator
        std::string text;
    };
    using MessageBoxAnswer = std::function<int(const MessageBoxRequest&)>;
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    // `lineControls` lists the controls of the progress line in order; empty: every text
    // control without template text, then every progress bar, in template order.
    HeadlessBackend(std::ostream& out, bool terminal, std::vector<int> lineControls = {});
    ~HeadlessBackend() override;

    // A backend writing to standard error, redrawing in place when that is a terminal.
    static std::unique_ptr<HeadlessBackend> ForStandardError();

    void Create(const DialogTemplate& dialog, DialogEvents& events) override;
    // While the dialog runs, serves the requests posted to `requests`: a window has nothing
    // to raise without a display, so one whose title matches says on the output that it was
    // asked to come forward.
    void ServeBringForward(BringForwardRequests* requests) { requests_ = requests; }
    // While the dialog runs, a stop request of `stopSignals` sends Terminate to every open dialog.
    void ServeStopSignals(platform::StopSignals* stopSignals) { stopSignals_ = stopSignals; }
    // Runs the timers until the dialog ends. With no timer running nothing can happen any
    // more: the run ends with kIdCancel.
    int RunModal() override;
    void EndDialog(int result) override;
    void DestroyWindow() override;

    void SetTitle(std::string_view title) override { title_ = title; }
    std::string Title() const override { return title_; }
    void SetIcon(const IconResource& icon, bool big) override;
    bool IsMinimized() const override { return minimized_; }
    ClientSize Client() const override;
    int SystemIconWidth() const override { return 32; }
    int SystemIconHeight() const override { return 32; }
    std::unique_ptr<PaintSurface> BeginPaint() override;

    bool HasControl(int id) const override { return controls_.count(id) != 0; }
    void SetText(int id, std::string_view text) override { At(id).text = text; }
    std::string Text(int id) const override { return At(id).text; }
    void Enable(int id, bool enable) override { At(id).enabled = enable; }
    bool IsEnabled(int id) const override { return At(id).enabled; }
    void SetFocus(int id) override;
    int FocusId() const override { return focus_; }

    int ListAdd(int id, std::string_view text) override;
    int ListDelete(int id, int index) override;
    int ListCount(int id) const override;
    std::string ListText(int id, int index) const override;
    void ListSelect(int id, int index) override;
    int ListSelection(int id) const override { return At(id).selection; }

    void SetProgressRange(int id, int lower, int upper) override;
    void SetProgressPos(int id, int pos) override;
    int ProgressLower(int id) const override { return At(id).lower; }
    int ProgressUpper(int id) const override { return At(id).upper; }
    int ProgressPos(int id) const override { return At(id).pos; }

    int MenuPopupCount() const override { return static_cast<int>(popups_.size()); }
    void EnableMenuPopup(int position, bool enable) override;
    bool IsMenuPopupEnabled(int position) const override;
    void RedrawMenuBar() override { ++menuRedraws_; }

    bool HasSystemMenu() const override { return hasSystemMenu_; }
    void AppendSystemMenuSeparator() override { systemMenu_.push_back({0, {}}); }
    void AppendSystemMenuItem(unsigned command, std::string_view text) override {
        systemMenu_.push_back({command, std::string(text)});
    }

    void SetTimer(unsigned id, int periodMs) override;
    void KillTimer(unsigned id) override { timers_.erase(id); }

    int MessageBox(const MessageBoxRequest& request) override;

    // The operator's side. Each returns false when the window system would not deliver it
    // (a disabled control, a greyed menu, a timer that does not run).
    // A key-down at the focused control: the dialog's filter, then the window system's
    // handling (Up and Down move in a drop-down list, Tab moves the focus, Space clicks a
    // button). The result tells whether the filter swallowed it.
    bool PressKey(unsigned virtualKey);
    bool Click(int id);
    bool ChooseMenuCommand(unsigned command);
    bool ChooseSystemCommand(unsigned command);
    void RequestClose();  // the close box: the system menu's Close
    bool FireTimer(unsigned id);
    void Paint();
    void SetMinimized(bool minimized) { minimized_ = minimized; }
    // Prints the progress line when it has changed since it was last printed (in a log: when
    // it has changed enough).
    void UpdateLine();
    // The time that spaces the progress lines of a log; the steady clock unless replaced.
    void SetLogClock(Now now) { now_ = std::move(now); }

    void SetMessageBoxAnswer(MessageBoxAnswer answer) { answer_ = std::move(answer); }
    const std::vector<MessageBoxRequest>& MessageBoxes() const { return boxes_; }
    bool Ended() const { return ended_; }
    int Result() const { return result_; }
    bool Destroyed() const { return destroyed_; }
    bool IsTimerRunning(unsigned id) const { return timers_.count(id) != 0; }
    int TimerPeriod(unsigned id) const;
    const IconResource* BigIcon() const { return bigIcon_; }
    const IconResource* SmallIcon() const { return smallIcon_; }
    const std::vector<SystemMenuItem>& SystemMenu() const { return systemMenu_; }
    int MenuRedraws() const { return menuRedraws_; }
    const std::vector<DrawnIcon>& DrawnIcons() const { return drawnIcons_; }
    int IconBackgroundErasures() const { return erasures_; }
    std::string Line() const;

private:
    struct Control {
        const ControlTemplate* source;
        std::string text;
        bool enabled;
        std::vector<std::string> items;
        int selection = -1;
        int lower = 0;
        int upper = 100;
        int pos = 0;
    };
    struct Popup {
        const PopupTemplate* source;
        bool enabled = true;
    };
    struct Timer {
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };
    class Surface;

    Control& At(int id);
    const Control& At(int id) const;
    void Deliver(const Message& message);
    void ServeRequests();
    // Sleeps until `due`; false when a stop request woke it first.
    bool WaitUntil(std::chrono::steady_clock::time_point due);
    void ClearLine();  // erases the redrawn line, for a message box
    void EndLine();    // leaves the redrawn line on screen and moves below it
    // The line's fields; `holdBlinks` shows a blinking text that is blanked as it was.
    std::string Compose(bool holdBlinks) const;
    void LogLine();
    bool HasStyle(int id, std::uint32_t style) const;
    bool IsProgressField(int id) const;

    std::ostream& out_;
    bool terminal_;
    // On a terminal, everything written to out_ passes the redrawn line, which keeps the
    // other writers' lines off it; out_ writes where it wrote before once the backend goes.
    std::unique_ptr<RedrawnLine> redrawnLine_;
    std::streambuf* writtenBefore_ = nullptr;
    std::vector<int> lineControls_;
    DialogEvents* events_ = nullptr;
    const DialogTemplate* dialog_ = nullptr;
    std::map<int, Control> controls_;
    std::vector<Popup> popups_;
    bool hasSystemMenu_ = false;
    std::vector<SystemMenuItem> systemMenu_;
    std::map<unsigned, Timer> timers_;
    std::string title_;
    const IconResource* bigIcon_ = nullptr;
    const IconResource* smallIcon_ = nullptr;
    int focus_ = 0;
    bool minimized_ = false;
    bool ended_ = false;
    int result_ = 0;
    bool destroyed_ = false;
    int menuRedraws_ = 0;
    std::vector<DrawnIcon> drawnIcons_;
    int erasures_ = 0;
    MessageBoxAnswer answer_;
    BringForwardRequests* requests_ = nullptr;
    platform::StopSignals* stopSignals_ = nullptr;
    std::vector<MessageBoxRequest> boxes_;
    std::string shownLine_;
    bool lineOnScreen_ = false;

    // The log's view of the line: the blinking texts as last shown, and when a line is due.
    std::map<int, std::string> heldTexts_;
    ProgressLogRule logRule_;
    Now now_ = [] { return std::chrono::steady_clock::now(); };
};

// Headless dialogs on standard error.
class HeadlessPlatform : public DialogPlatform {
public:
    std::unique_ptr<DialogBackend> CreateBackend() override;
    bool HasOperator() const override { return false; }
    void BringForward(std::string title) override { requests_.Post(std::move(title)); }

private:
    BringForwardRequests requests_;
    platform::StopSignals stopSignals_;
};

}  // namespace vantrel::dialog
